/*
 * Tests the refresh_loop and dismiss_loop commands and the tray items that reach them. The fixture
 * shows the loops /p/a and /p/b and the session session:42. A refresh of a shown id spawns
 * refresh_loop, fetches with git only for a loop folder, pushes the loops event and only then
 * answers. A dismissal records the id through the core's dismiss and pushes the list without it.
 * Ids not shown are rejected with no effect, and a failed dismissal write is answered with its
 * error and told in a single notice until a write succeeds again.
 */
#include "pills/pill_operations.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dialogs/dialog_queue.hpp"
#include "menus/on_menu.hpp"
#include "pills/watched_check.hpp"
#include "shell_fixture.hpp"
#include "stand_ins.hpp"

namespace pilloscope {
namespace {

using platform::Json;

// Refresh tasks run on threads of their own, joined before the fixture goes; every other
// thread is only recorded.
class PillCommands : public test_support::ShellFixture {
protected:
    // This spawn always succeeds; ARefreshThatCannotStartSaysWhy swaps in one that fails.
    PillCommands() {
        app.runtime.spawn = [this](std::string_view what,
                                   std::function<void()> body) -> std::expected<void, std::string> {
            recorder.add("spawn " + std::string(what));
            if (what == "refresh_loop") {
                std::lock_guard lock(tasks_mutex);
                tasks.emplace_back(std::move(body));
            }
            return {};
        };
        projects = {"/p/a", "/p/b"};
        shown_sessions = {{"session:42", "/work/s"}};
    }
    // Joins under the lock; a test that joins tasks itself must clear the vector first, since
    // joining a thread twice throws std::system_error.
    ~PillCommands() override {
        std::lock_guard lock(tasks_mutex);
        for (auto& task : tasks) {
            task.join();
        }
    }

    // Uses the core's own fetch, so the stand-in git sees the real command line.
    void fetch_with_git() {
        app.core.git_fetch = [](std::string_view folder) { git_fetch(folder); };
    }

    // Only loops events count, so layout or other events are not pushes.
    std::size_t pushes() const {
        std::size_t count = 0;
        for (const auto& event : fake.events()) {
            count += event.name == "loops";
        }
        return count;
    }

    test_support::StandIns stand_ins;
    std::mutex tasks_mutex;
    std::vector<std::thread> tasks;
};

// What a command that succeeds answers: a JSON null.
const platform::CommandResult ok{Json(nullptr)};

// Between the spawn and the tray refresh the config is loaded twice and the status read once, and
// git sees exactly one fetch of /p/b.
TEST_F(PillCommands, RefreshingALoopFetchesItOnceAndAnswersAfterThePush) {
    stand_ins.add("git");
    fetch_with_git();
    EXPECT_EQ(fake.invoke("main", "refresh_loop", {{"id", "/p/b"}}), ok);
    EXPECT_EQ(stand_ins.calls("git"),
              (std::vector<std::vector<std::string>>{{"-C", "/p/b", "fetch", "--quiet"}}));
    EXPECT_EQ(pushes(), 1u) << "the push went out before the answer";
    EXPECT_EQ(fake.events().back().payload, R"(["/p/a","/p/b","session:42"])");
    EXPECT_EQ(recorder.take(),
              (std::vector<std::string>{"spawn refresh_loop", "load_config", "load_config",
                                        "read_all", "spawn refresh_tray"}));
}

TEST_F(PillCommands, RefreshingASessionRunsNoGitButStillPushes) {
    stand_ins.add("git");
    fetch_with_git();
    EXPECT_EQ(fake.invoke("main", "refresh_loop", {{"id", "session:42"}}), ok);
    EXPECT_TRUE(stand_ins.calls("git").empty());
    EXPECT_EQ(pushes(), 1u);
}

TEST_F(PillCommands, AnIdNotShownNowChangesNothing) {
    stand_ins.add("git");
    fetch_with_git();
    // /p/a is dismissed, so it is no longer shown and counts as unknown, like the trailing-slash
    // /p/b/ and the bare session: prefix.
    dismissed = {"/p/a"};
    for (const char* id : {"/p/a", "/p/c", "session:43", "session:", "", "/p/b/"}) {
        SCOPED_TRACE(id);
        for (const char* command : {"refresh_loop", "dismiss_loop"}) {
            auto answer = fake.invoke("main", command, {{"id", id}});
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), "not a watched loop or session");
        }
    }
    EXPECT_TRUE(stand_ins.calls("git").empty());
    EXPECT_EQ(pushes(), 0u);
    EXPECT_EQ(dismissed, std::set<std::string>{"/p/a"});
    for (const auto& entry : recorder.take()) {
        EXPECT_NE(entry, "spawn refresh_tray");
    }
}

// While the gate file exists the refresh stays unanswered; meanwhile set_hits and get_status must
// still be answered and no push may go out.
TEST_F(PillCommands, TheFetchNeverHoldsUpTheMainThread) {
    auto gate = home.path() / "fetch-gate";
    test_support::write_file(gate, "");
    stand_ins.add("git", {.gate = gate});
    fetch_with_git();
    auto refresh = std::async(std::launch::async, [this] {
        return fake.invoke("main", "refresh_loop", {{"id", "/p/a"}});
    });
    // The main thread answers other pages while git runs.
    while (stand_ins.calls("git").empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fake.invoke("main", "set_hits", {{"rects", Json::parse("[[1, 2, 3, 4]]")}}), ok);
    EXPECT_EQ(fake.invoke("main", "get_status").value().size(), 3u);
    EXPECT_NE(refresh.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(pushes(), 0u);

    std::filesystem::remove(gate);
    EXPECT_EQ(refresh.get(), ok);
    EXPECT_EQ(pushes(), 1u);
}

// The spawn's own error is passed through behind a fixed prefix.
TEST_F(PillCommands, ARefreshThatCannotStartSaysWhy) {
    app.runtime.spawn = [](std::string_view,
                           std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected("Resource unavailable");
    };
    auto answer = fake.invoke("main", "refresh_loop", {{"id", "/p/a"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the refresh could not start: Resource unavailable");
}

// Pushes follow the dismissals in order: the first list lacks session:42, the second lacks /p/a as
// well.
TEST_F(PillCommands, DismissingRecordsTheStatusIdAndPushesTheListWithoutIt) {
    EXPECT_EQ(fake.invoke("main", "dismiss_loop", {{"id", "session:42"}}), ok);
    EXPECT_EQ(fake.invoke("main", "dismiss_loop", {{"id", "/p/a"}}), ok);
    EXPECT_EQ(dismissed, (std::set<std::string>{"/p/a", "session:42"}));
    auto events = fake.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, R"(["/p/a","/p/b"])");
    EXPECT_EQ(events[1].payload, R"(["/p/b"])");
}

// The pill stays (the list still holds it, and the page brings it back on the error), and the
// notice says why: once, until a dismissal is written again.
TEST_F(PillCommands, ADismissalThatCannotBeWrittenPushesAnswersItsErrorAndIsToldOnce) {
    bool full = true;
    app.core.dismiss = [&full](std::string_view) -> std::expected<void, std::string> {
        if (full) {
            return std::unexpected("cannot create /h/.pilloscope/.x: No space left on device");
        }
        return {};
    };
    const auto notice_of = [this](std::uint32_t number) {
        return fake.invoke(dialog_label(number), "dialog_spec");
    };
    const std::uint32_t first = NEXT_DIALOG.load();
    const auto failed = fake.invoke("main", "dismiss_loop", {{"id", "/p/a"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot create /h/.pilloscope/.x: No space left on device");
    ASSERT_EQ(pushes(), 1u);
    EXPECT_EQ(fake.events().back().payload, R"(["/p/a","/p/b","session:42"])");
    // The notice shows the error's path as ~/.pilloscope/dismissed.json and keeps the reason after
    // the last colon.
    auto spec = notice_of(first);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->value("title", ""), "Pilloscope can't dismiss the pill");
    EXPECT_TRUE(
        spec->value("message", "")
            .starts_with(
                "Pilloscope can't dismiss the pill: ~/.pilloscope/dismissed.json: No space left on "
                "device. The pill stays"))
        << spec->dump();

    // A second failure still fails but opens no new notice; after one success, the next failure
    // opens another.
    EXPECT_FALSE(fake.invoke("main", "dismiss_loop", {{"id", "/p/b"}}));
    EXPECT_EQ(NEXT_DIALOG.load(), first + 1) << "told once while the file cannot be written";
    full = false;
    EXPECT_EQ(fake.invoke("main", "dismiss_loop", {{"id", "/p/b"}}), ok);
    full = true;
    EXPECT_FALSE(fake.invoke("main", "dismiss_loop", {{"id", "/p/b"}}));
    EXPECT_EQ(NEXT_DIALOG.load(), first + 2) << "told again after a write succeeded";
}

// Menu ids reach the same commands: refresh:/p/b fetches, dismiss:session:42 records, and
// dismiss:/p/gone, not shown, does nothing.
TEST_F(PillCommands, TheTrayMenusItemsRefreshAndDismissTheSameWay) {
    stand_ins.add("git");
    fetch_with_git();
    fake.set_menu_handler([this](const std::string& id) { on_menu(app, id); });
    fake.click_menu("refresh:/p/b");
    fake.click_menu("dismiss:session:42");
    fake.click_menu("dismiss:/p/gone");
    fake.wait_idle();
    {
        // Joined here so git's calls are complete before they are checked, and cleared so the
        // destructor does not join them again.
        std::lock_guard lock(tasks_mutex);
        for (auto& task : tasks) {
            task.join();
        }
        tasks.clear();
    }
    EXPECT_EQ(stand_ins.calls("git"),
              (std::vector<std::vector<std::string>>{{"-C", "/p/b", "fetch", "--quiet"}}));
    EXPECT_EQ(dismissed, std::set<std::string>{"session:42"});
    EXPECT_EQ(pushes(), 2u) << "one push each for the refresh and the dismissal";
}

// The core's own dismissal file, through the command: the session under its status id, the
// loop under its current run key.
TEST_F(PillCommands, TheCoreRecordsTheIdsTheCommandHandsOver) {
    // The project gets a .loop/nohup.out with one started step, and ~/.pilloscope exists, so the
    // real dismiss has a run to key and a folder to write.
    auto project = home.path() / "work" / "loop";
    test_support::write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
    std::filesystem::create_directories(home.path() / ".pilloscope");
    projects = {project.string()};
    app.core.dismiss = [](std::string_view id) { return dismiss(id); };

    EXPECT_EQ(fake.invoke("main", "dismiss_loop", {{"id", "session:42"}}), ok);
    auto map = load_dismissed();
    ASSERT_EQ(map.size(), 1u);
    // A session's entry holds a time that parse_dismissal_time accepts.
    EXPECT_TRUE(parse_dismissal_time(map.at("session:42")));
    // The next dismissal prunes the session, whose process is not running here.
    EXPECT_EQ(fake.invoke("main", "dismiss_loop", {{"id", project.string()}}), ok);
    map = load_dismissed();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(project.string()), current_run_key(project.string()));
}

} // namespace
} // namespace pilloscope
