// The whole status list over a generated home: discovered and configured loops, real session
// processes, dismissals and their end.

#include "pilloscope/list/dismissals.hpp"
#include "pilloscope/list/status_list.hpp"

#include "home_fixture.hpp"
#include "status_list_world.hpp"

#include <cstdlib>
#include <ctime>

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using world::Clock;

std::vector<std::string> ids(const std::vector<LoopStatus>& statuses) {
    std::vector<std::string> out;
    for (const LoopStatus& s : statuses) {
        out.push_back(s.id);
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

class StatusListSystem : public test_support::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        ::tzset();
        now = world::whole_second_now();
        std::filesystem::create_directories(home_dir() / ".pilloscope");
        config = default_config();
        config.projects = {path("work/gamma"), path("Dev/alpha") + "/", path("missing")};
        config.scan = {"~/Dev"};
        config.idle_hours = 12;
        build_loops();
        build_sessions();
    }

    [[nodiscard]] std::string path(std::string_view relative) const {
        return (home_dir() / relative).string();
    }

    [[nodiscard]] std::string at(Clock::duration ago) const { return world::stamp(now - ago); }

    void build_loops() {
        // Blocked on the user, in a repository with one commit not pushed.
        const auto gamma = home_dir() / "work" / "gamma";
        test_support::write_file(gamma / "PROGRESS.md", "- [x] set up\n- [ ] billing\n");
        const std::string head = world::make_repository(gamma, home_dir() / "upstream.git", 1);
        test_support::write_file(
            gamma / ".loop" / "nohup.out",
            at(40min) + "## Night loop started: until 06:00, at most 10 steps\n" + at(35min) +
                "Step 1: starting (HEAD " + head + ")\n" + at(20min) +
                "Step 1: exit 0, 1 commits, status BLOCKED: needs an API key\n");
        test_support::write_file(gamma / ".loop" / "summary.md",
                                 "STATUS: blocked\nNEXT: wire billing\n"
                                 "NOTES: Add the key (see README): then rerun\n");
        world::set_tree_mtime(gamma, now - 5min);

        // Running its second step; configured with a trailing "/" and also discovered.
        const auto alpha = home_dir() / "Dev" / "alpha";
        test_support::write_file(alpha / ".loop" / "nohup.out",
                                 at(30min) + "## Night loop started: until 06:00\n" + at(28min) +
                                     "Step 1: starting (HEAD unknown)\n" + at(18min) +
                                     "Step 1: exit 0, 2 commits, status ok\n" + at(10min) +
                                     "Step 2: starting\n");
        test_support::write_file(alpha / ".loop" / "summary.md", "NEXT: write the docs (part 2)\n");
        test_support::write_file(alpha / "PROGRESS.md", "- [x] a\n- [x] b\n");
        world::set_tree_mtime(alpha, now - 2min);

        // Finished; only discovered. Its times of day are fixed, so its recap is too.
        const auto beta = home_dir() / "Dev" / "Beta";
        test_support::write_file(beta / ".loop" / "nohup.out",
                                 "[01:00:00] ## Night loop started: until 06:00\n"
                                 "[01:00:05] Step 1: starting\n"
                                 "[01:04:05] Step 1: exit 0, 1 commits, status ok\n"
                                 "[01:04:10] Step 2: starting\n"
                                 "[01:09:10] Step 2: exit 2, 0 commits, status failed tests\n"
                                 "[01:10:00] ## Night loop finished\n");
        world::set_tree_mtime(beta, now - 3h);

        // Not listed: a log two days old, a child without a log, a plain file.
        test_support::write_file(home_dir() / "Dev" / "old" / ".loop" / "nohup.out",
                                 "[01:00:00] ## Night loop started: until 06:00\n");
        world::set_tree_mtime(home_dir() / "Dev" / "old", now - 48h);
        test_support::write_file(home_dir() / "Dev" / "notes" / "todo.md", "x\n");
        test_support::write_file(home_dir() / "Dev" / "README", "x\n");
    }

    void build_sessions() {
        busy = {busy_process.pid(),         "aaaa-1111",
                path("work/gamma"),         "busy",
                world::millis(now - 30min), world::millis(now - 40min)};
        world::write_session(home_dir(), busy);
        test_support::write_file(
            world::transcript_file(home_dir(), busy),
            R"({"type":"ai-title","aiTitle":"Fix the login form","sessionId":"aaaa-1111"})"
            "\n"
            R"({"type":"user","message":{"role":"user","content":"please fix the login form"}})"
            "\n"
            R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use",)"
            R"("id":"toolu_1","name":"Bash","input":{"command":"npm test",)"
            R"("description":"Run the tests"}}],"stop_reason":"tool_use"}})"
            "\n");
        idle = {idle_process.pid(),       "bbbb-2222",
                path("Dev/alpha"),        "idle",
                world::millis(now - 13h), world::millis(now - 14h)};
        world::write_session(home_dir(), idle);
    }

    // The list as JSON with the temporary home and the process ids made fixed.
    [[nodiscard]] std::string normalised(const std::vector<LoopStatus>& statuses) const {
        std::string text = to_json(statuses);
        replace_all(text, fmt::format("\"session:{}\"", busy.pid), "\"session:$BUSY_PID\"");
        replace_all(text, home_dir().string(), "$HOME");
        auto parsed = parse_json(text);
        if (!parsed || !parsed->is_array()) {
            return "unparsable: " + text;
        }
        // A running step's seconds run to the moment of reading.
        for (Json& status : *parsed) {
            for (Json& step : status["steps"]) {
                if (step["running"] == true) {
                    const auto secs = step["secs"].get<std::int64_t>();
                    EXPECT_TRUE(secs >= 600 && secs < 660) << secs;
                    step["secs"] = "$SINCE_STEP_START";
                }
            }
        }
        return dump_pretty(*parsed) + "\n";
    }

    [[nodiscard]] std::string session_id(const world::SessionRecord& r) const {
        return fmt::format("session:{}", r.pid);
    }

    test_support::EnvOverride zone{"TZ", "UTC"}; // the same local times wherever it runs
    Clock::time_point now;
    Config config;
    world::ChildProcess busy_process;
    world::ChildProcess idle_process;
    world::SessionRecord busy;
    world::SessionRecord idle;
};

TEST_F(StatusListSystem, ListsLoopsThenSessionsAndHonoursDismissals) {
    const auto golden_path =
        std::filesystem::path(PILLOSCOPE_TEST_DATA) / "status_list" / "read_all.json";
    const std::string listed = normalised(read_all(config));
    if (std::getenv("PILLOSCOPE_UPDATE_GOLDEN") != nullptr) {
        test_support::write_file(golden_path, listed);
    }
    EXPECT_EQ(listed, test_support::read_file(golden_path));

    const std::string gamma = path("work/gamma");
    const std::string alpha = path("Dev/alpha");
    const std::string beta = path("Dev/Beta");
    const std::string missing = path("missing");
    const std::vector<std::string> all = {gamma, alpha, missing, beta, session_id(busy)};
    EXPECT_EQ(project_paths(config), (std::vector<std::string>{gamma, alpha, missing, beta}));
    EXPECT_EQ(watched(config, session_id(busy)), gamma);
    EXPECT_EQ(watched(config, session_id(idle)), std::nullopt);
    EXPECT_EQ(watched(config, alpha), alpha);
    EXPECT_EQ(watched(config, alpha + "/"), std::nullopt);
    EXPECT_TRUE(dismissed_now(config).empty());

    ASSERT_TRUE(dismiss(alpha));
    ASSERT_TRUE(dismiss(session_id(busy)));
    // Hidden already by the idle cut-off: never counted as dismissed.
    ASSERT_TRUE(dismiss(session_id(idle)));
    EXPECT_EQ(ids(read_all(config)), (std::vector<std::string>{gamma, missing, beta}));
    EXPECT_EQ(dismissed_now(config), (std::vector<std::string>{alpha, session_id(busy)}));
    EXPECT_EQ(watched(config, alpha), std::nullopt);
    EXPECT_EQ(watched(config, session_id(busy)), std::nullopt);

    test_support::write_file(home_dir() / "Dev" / "alpha" / ".loop" / "nohup.out",
                             at(0s) + "## Night loop started: until 07:00\n",
                             test_support::WriteMode::append);
    EXPECT_EQ(ids(read_all(config)), (std::vector<std::string>{gamma, alpha, missing, beta}));
    EXPECT_EQ(dismissed_now(config), std::vector<std::string>{session_id(busy)});

    ASSERT_TRUE(restore_dismissed());
    EXPECT_EQ(ids(read_all(config)), all);
    EXPECT_TRUE(dismissed_now(config).empty());
}

} // namespace
} // namespace pilloscope
