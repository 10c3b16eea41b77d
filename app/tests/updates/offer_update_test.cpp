/*
 * Tests what follows an offered update: the question built from a found update, and what
 * check_updates and hand_over do after each answer. The fixture serves a signed 0.2.0 release
 * whose program is a shell script, and `answer` picks Later or Install and Restart.
 * OfferUpdateTest swaps the handover's `end` and `run_previous` for recorders. Each test drives
 * check_updates, waits for the fake platform to go idle, calls hand_over_now, then checks what
 * ended, what ran and what the install tree, its record and the folders beside it hold.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>
#include <vector>

#include <pilloscope/updater/install_tree.hpp>
#include <pilloscope/updater/update_record.hpp>

#include "update_fixture.hpp"
#include "updates/check_updates.hpp"
#include "updates/handover.hpp"
#include "updates/offer_update.hpp"

namespace pilloscope {
namespace {

using test_support::UpdateFixture;

// Unset notes leave the header alone. Set notes, even empty ones, follow it after "\n\n" exactly
// as given, blanks and inner blank lines kept.
TEST(UpdateQuestion, NotesFollowABlankLineWhenThereAreAny) {
    updating::FoundUpdate update;
    update.version = "0.2.0";
    update.current_version = "0.1.5";
    EXPECT_EQ(update_question(update).message, "Pilloscope 0.2.0 is available. You have 0.1.5.");
    update.notes = "";
    EXPECT_EQ(update_question(update).message,
              "Pilloscope 0.2.0 is available. You have 0.1.5.\n\n");
    update.notes = "  Line one\n\n- two  ";
    const auto spec = update_question(update);
    EXPECT_EQ(spec.message,
              "Pilloscope 0.2.0 is available. You have 0.1.5.\n\n  Line one\n\n- two  ");
    EXPECT_EQ(spec.title, "Update available");
    EXPECT_EQ(spec.ok, "Install and Restart");
    EXPECT_EQ(spec.cancel, "Later");
    EXPECT_FALSE(spec.error);
}

// A program that says it is up, as the new version does once its first refresh is shown,
// and then that it ends on purpose, as it does when the user quits it in its probation.
constexpr const char* comes_up = "#!/bin/sh\nprintf uq >&\"$PILLOSCOPE_READY_FD\"\n";

// The recorders take dialog_mutex, the same mutex the fixture's dialogs() uses.
class OfferUpdateTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        // Both limits are ten seconds, far longer than any of the scripts below takes to run.
        app.updates->handover.limits = {std::chrono::seconds(10), std::chrono::seconds(10)};
        // Records the status instead of ending the process, so a test can hand over twice and
        // check that it ended once.
        app.updates->handover.end = [this](int status) {
            std::lock_guard lock(dialog_mutex);
            ended.push_back(status);
        };
        // Records the program, the notice and the guard's lock descriptor, and reports success
        // instead of starting anything.
        app.updates->handover.run_previous =
            [this](const std::filesystem::path& program, std::string_view notice,
                   const platform::InstanceHandles& guard) -> std::expected<void, std::string> {
            std::lock_guard lock(dialog_mutex);
            previous.emplace_back(program, std::string(notice));
            guards_run.push_back(guard.lock.get());
            return {};
        };
    }

    // Hands over with a guard whose lock is a descriptor of this test's, counting the asks.
    void hand_over_now() {
        // dup gives a fresh descriptor on each ask, so the guard's UniqueFd can close its own copy
        // while standard input stays open.
        hand_over(app, [this] {
            ++guards_passed;
            return platform::InstanceHandles{UniqueFd(::dup(STDIN_FILENO)), UniqueFd()};
        });
    }

    // Counts "take_down" among the fake platform's recorded calls; std::count returns a difference
    // type, hence long.
    long take_downs() {
        const auto calls = fake.calls();
        return std::count(calls.begin(), calls.end(), "take_down");
    }

    // The unpack folders beside the program's folder.
    std::vector<std::filesystem::path> beside() {
        std::vector<std::filesystem::path> found;
        // Scans the parent of root, where pki, keys and release.tar.gz also lie; only the prefixed
        // names count.
        for (const auto& entry : std::filesystem::directory_iterator(root.parent_path())) {
            if (entry.path().filename().string().starts_with(".Pilloscope-update-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    std::vector<int> ended;
    std::vector<std::pair<std::filesystem::path, std::string>> previous;
    int guards_passed = 0;
    std::vector<int> guards_run;
};

// Later leaves everything: one dialog, an unchanged tree, no take_down, a handover that does
// nothing, and an archive never fetched.
TEST_F(OfferUpdateTest, LaterInstallsNothing) {
    serve_release();
    answer = false;
    const auto before = test_support::snapshot(root);
    check_updates(app, CheckKind::manual);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(test_support::snapshot(root), before);
    EXPECT_EQ(take_downs(), 0);
    hand_over_now();
    EXPECT_TRUE(ended.empty());
    // hand_over never asked for a guard, since no install waits for it.
    EXPECT_EQ(guards_passed, 0) << "the guard stays where it is";
    // The tray keeps offering it.
    EXPECT_EQ(found(), "0.2.0");
    const auto requests = server->requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const auto& r) { return r.target == "/release.tar.gz"; }));
}

// comes_up writes to PILLOSCOPE_READY_FD and exits 0, which counts as up and then a deliberate
// quit.
TEST_F(OfferUpdateTest, InstallAndRestartHandsOverToTheNewVersionOnceItIsUp) {
    serve_release(R"("Faster pills")", comes_up);
    answer = true;
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.2.0\n");
    EXPECT_EQ(take_downs(), 1);
    EXPECT_EQ(fake.exit_status(), 0) << "the event loop ends";
    hand_over_now();
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(previous.empty());
    // It was up and ended on purpose before its probation was over: the record says so, for
    // the next start to take the probation up.
    const auto record = updating::read_record(root);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stage, updating::UpdateRecord::Stage::quit);
    EXPECT_TRUE(record->probation_ends);
    // Removing the previous version is the new one's work, once it is up.
    EXPECT_EQ(beside().size(), 1u);
    // The question and nothing after it.
    EXPECT_EQ(dialogs().size(), 1u);
    // A second handover after the first has ended must not end again.
    hand_over_now();
    EXPECT_EQ(ended.size(), 1u) << "once";
}

// Each case installs 0.2.0, so version.txt reads 0.2.0, and hand_over then puts 0.1.5 back and
// runs it. For "exit 127" the notice reads "Pilloscope 0.2.0 did not start: it ended with exit
// status 127. Pilloscope 0.1.5 stays installed and runs again."
TEST_F(OfferUpdateTest, ANewVersionThatFailsToStartIsTakenBackAndThePreviousRunsWithTheNotice) {
    struct Case {
        const char* program;
        const char* how;
    };
    for (const Case& c : {
             Case{"#!/bin/sh\nexit 127\n", "did not start: it ended with exit status 127"},
             Case{"#!/bin/sh\nkill -KILL $$\n", "did not start: it was ended by signal SIGKILL"},
             // Executable, so the tree passes as an installed one, but nothing execv can run.
             Case{"not a program\n", "did not start: it could not be started (Exec format error)"},
             // Up, then dead in its probation.
             Case{"#!/bin/sh\nprintf u >&\"$PILLOSCOPE_READY_FD\"\nkill -KILL $$\n",
                  "ended soon after it started: it was ended by signal SIGKILL"},
         }) {
        SCOPED_TRACE(c.program);
        // Clears every recorder and the fake's call log, so each case counts only its own
        // take_down and run.
        previous.clear();
        ended.clear();
        fake.clear_calls();
        serve_release(R"("Faster pills")", c.program);
        answer = true;
        const auto before = test_support::snapshot(root);
        check_updates(app, CheckKind::manual);
        fake.wait_idle();
        EXPECT_EQ(take_downs(), 1);
        EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.2.0\n");
        hand_over_now();
        EXPECT_EQ(test_support::snapshot(root), before) << "the previous version is back";
        EXPECT_FALSE(updating::read_record(root)) << "nothing is left to take back";
        // The failed tree waits for the leftover removal of the previous version, which
        // starts at once.
        EXPECT_EQ(beside().size(), 1u);
        // Called here by hand, in place of the removal the restarted previous version does.
        updating::remove_update_leftovers(root);
        EXPECT_TRUE(beside().empty()) << "nothing of the update is left beside it";
        ASSERT_EQ(previous.size(), 1u);
        EXPECT_EQ(previous[0].first, root / "bin/pilloscope");
        EXPECT_EQ(previous[0].second, std::string("Pilloscope 0.2.0 ") + c.how +
                                          ". Pilloscope 0.1.5 stays installed and runs again.");
        EXPECT_TRUE(ended.empty());
        // The previous version runs with the guard this copy held.
        ASSERT_EQ(guards_run.size(), 1u);
        // A non-negative value shows the guard handed on still carried an open descriptor.
        EXPECT_GE(guards_run[0], 0);
        guards_run.clear();
    }
    // Nothing holds the install slot: a later yes installs and hands over.
    previous.clear();
    // `answer` is still true from the loop, and `ended` stayed empty in every case, so only
    // `previous` needs clearing.
    serve_release(R"("Faster pills")", comes_up);
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.2.0\n");
    hand_over_now();
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_TRUE(previous.empty());
}

// When take_down fails, the tree and the folders beside it stay as they were, an error notice
// follows the question, and the handover finds nothing to do.
TEST_F(OfferUpdateTest, AShellThatCannotBeTakenDownKeepsThePreviousVersion) {
    serve_release(R"("Faster pills")", comes_up);
    fake.fail("take_down", "the loop is gone");
    answer = true;
    const auto before = test_support::snapshot(root);
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(test_support::snapshot(root), before);
    EXPECT_TRUE(beside().empty());
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].spec.title, "The update didn't install");
    EXPECT_TRUE(shown[1].spec.error);
    hand_over_now();
    EXPECT_TRUE(ended.empty() && previous.empty()) << "nothing waits for a handover";
}

// A failed restore is joined on with ", and ", and the ending says the previous version runs from
// the left folder until quit, instead of "stays installed".
TEST(FailedStartMessage, SaysWhereThePreviousVersionIsWhenItCouldNotBePutBack) {
    updating::FoundUpdate update;
    update.version = "0.2.0";
    update.current_version = "0.1.5";
    EXPECT_EQ(failed_start_message(update, "it ended with exit status 127",
                                   std::unexpected(std::string(
                                       "the previous version could not be put back (E) and was "
                                       "left at /p/.pilloscope-update-1/new/t"))),
              "Pilloscope 0.2.0 did not start: it ended with exit status 127, and the previous "
              "version could not be put back (E) and was left at /p/.pilloscope-update-1/new/t. "
              "Pilloscope 0.1.5 runs from there until you quit it.");
}

// The archive's 404 ends the install before take_down: a notice, not a question, built from
// status_line, and an unchanged tree.
TEST_F(OfferUpdateTest, AFailedInstallReportsOnceAndKeepsRunning) {
    serve_release();
    // Only the archive answers 404; the manifest from serve_release still leads to the question.
    server->answer("/release.tar.gz", {404, "Not Found", "", {}, {}});
    answer = true;
    const auto before = test_support::snapshot(root);
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1].asked);
    EXPECT_EQ(shown[1].spec.title, "The update didn't install");
    EXPECT_EQ(shown[1].spec.message, "Download request failed with status: 404 Not Found");
    EXPECT_TRUE(shown[1].spec.error);
    EXPECT_EQ(test_support::snapshot(root), before);
    EXPECT_EQ(take_downs(), 0);
}

} // namespace
} // namespace pilloscope
