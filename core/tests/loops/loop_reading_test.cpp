/*
 * Tests read_loop, which turns a project folder's .loop/nohup.out log, .loop/summary.md,
 * PROGRESS.md checklist and git repository into a LoopStatus record. The golden test builds a
 * repository per fixture, writes the log and summary with fixed modification times, reads the
 * folder at the fixed clock below and compares the record's JSON with stored files. Other tests
 * feed empty, random, huge, FIFO and badly encoded files, spell the folder's path in several ways,
 * hide git from PATH, and check that a kept analysis matches a fresh reading as the clock moves.
 * run_ picks the subfolder of the fixture's home directory, so the golden cases never share files.
 */
#include "pilloscope/loops/loop_file_memory.hpp"
#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_reading.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"
#include "pilloscope/base/status.hpp"

#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace pilloscope {
namespace {

using test_support::make_repository;
using test_support::set_mtime;
using test_support::write_file;

// The fixtures' clock: just past midnight, so the current run spans it.
const LocalDateTime now = make_local(2024, 3, 2, 0, 40, 0);
// Given to every laid-out file except src/main.c, so only the fixture's chosen time can look like
// recent work.
const LocalDateTime long_ago = make_local(2024, 3, 1, 18, 0, 0);

// The run's start commit ticks one of five boxes and the later commit three, so the checklist
// moves by two during the run.
constexpr std::string_view start_progress = "# Plan\n- [x] a\n- [ ] b\n- [ ] c\n- [ ] d\n- [ ] e\n";
constexpr std::string_view progress = "# Plan\n- [x] a\n- [x] b\n- [x] c\n- [ ] d\n- [ ] e\n";
// The NEXT value holds a colon and parentheses of its own; the golden records pin how such a value
// comes through.
constexpr std::string_view summary = "STATUS: working\nSTEP: 5\n"
                                     "NEXT: Wire the exporter (CSV first): then docs\n"
                                     "NOTES: none\n";

// An earlier, finished run; only the run after it counts.
constexpr std::string_view first_run = "nohup: ignoring input\n"
                                       "[19:00:00] ## Night loop started: until 21:00, at most 5\n"
                                       "[19:00:01] Step 1: starting (HEAD 0123abc)\n"
                                       "[19:30:00] Step 1: exit 0, 3 commits, status DONE\n"
                                       "[19:30:01] ## Night loop finished\n";

// One state of a run: the log and summary texts, and the time stamped on src/main.c as the
// folder's newest change.
struct Fixture {
    const char* name;
    std::string log; // "{head}" stands for the run's start commit
    std::string summary;
    LocalDateTime newest_change;
};

// With now at 00:40 and 15 passed as the limit, the running fixture's newest change is 5 minutes
// old and the stalled one's 30. Running also follows a finished run, crosses midnight, and holds
// an untimed line and a CR-ended line; blocked ends on a BLOCKED status, and done on a max-steps
// line and a finished marker.
const Fixture fixtures[] = {
    {"running",
     std::string(first_run) + "[23:00:00] ## Night loop started: until 06:00, at most 20 steps\n"
                              "[23:00:02] Step 1: starting (HEAD {head})\n"
                              "● Read(src/main.c) … reading\n"
                              "[23:12:30] Step 1: exit 0, 1 commits, status DONE part one\n"
                              "[23:12:31] Step 2: starting (HEAD 1111111)\n"
                              "[23:30:00] Step 2: exit 1, 0 commits, status FAILED tests red\n"
                              "[23:30:01] Step 3: starting (HEAD 2222222)\n"
                              "[23:55:00] Step 3: exit 0, 2 commits, status progress made\n"
                              "[23:55:01] Step 4: starting (HEAD 3333333)\n"
                              "[00:08:00] Step 4: exit 0, 1 commits, status progress\n"
                              "[00:08:01] Step 5: starting (HEAD 4444444)\n"
                              "  editing the exporter\r\n",
     std::string(summary), make_local(2024, 3, 2, 0, 35, 0)},
    {"stalled",
     "[23:00:00] ## Night loop started: until 06:00\n"
     "[23:00:05] Step 1: starting (HEAD {head})\n"
     "[23:20:00] Step 1: exit 0, 1 commits, status progress\n"
     "[23:20:05] Step 2: starting (HEAD 1111111)\n",
     std::string(summary), make_local(2024, 3, 2, 0, 10, 0)},
    {"blocked",
     "[23:00:00] ## Night loop started: until 06:00, at most 10 steps\n"
     "[23:00:05] Step 1: starting (HEAD {head})\n"
     "[23:20:00] Step 1: exit 0, 1 commits, status ok\n"
     "[23:20:05] Step 2: starting (HEAD 1111111)\n"
     "[00:30:00] Step 2: exit 0, 0 commits, status BLOCKED: needs an API key\n",
     "NEXT: get a key\nNOTES: Add the key (see README): then rerun\n",
     make_local(2024, 3, 2, 0, 30, 0)},
    {"done",
     "[23:00:00] ## Night loop started: until 06:00, at most 3 steps\n"
     "[23:00:05] Step 1: starting (HEAD {head})\n"
     "[23:30:00] Step 1: exit 0, 2 commits, status ok\n"
     "[23:30:05] Step 2: starting (HEAD 1111111)\n"
     "[23:50:00] Step 2: exit 1, 0 commits, status tests failed\n"
     "[23:50:05] Step 3: starting (HEAD 2222222)\n"
     "[00:25:00] Step 3: exit 0, 2 commits, status DONE\n"
     "[00:30:00] Max steps reached; stopping\n"
     "[00:30:00] ## Night loop finished\n",
     std::string(summary), make_local(2024, 3, 2, 0, 30, 0)},
};

class LoopReading : public test_support::HomeFixture {
protected:
    // Each fixture gets its own tree under run_, while the project folder is always named demo.
    [[nodiscard]] std::filesystem::path demo() const { return home_dir() / run_ / "demo"; }

    // The fixture's files with explicit times; .git is never walked, so its times do not count.
    void lay_out(const Fixture& f, const std::string& head) {
        std::string log = f.log;
        // Only the first "{head}" is replaced; 6 is its length.
        if (const auto at = log.find("{head}"); at != std::string::npos) {
            log.replace(at, 6, head);
        }
        write_file(demo() / ".loop" / "nohup.out", log, long_ago);
        write_file(demo() / ".loop" / "summary.md", f.summary, long_ago);
        set_mtime(demo() / "PROGRESS.md", long_ago);
        // With everything else stamped long_ago, this file alone sets the newest change.
        set_mtime(demo() / "src" / "main.c", f.newest_change);
    }

    // Compares the record's JSON text with data/loop_<name>.json, the folder written @FOLDER@.
    // PILLOSCOPE_UPDATE_GOLDEN=1 rewrites the files instead.
    void expect_golden(const std::string& name, const LoopStatus& status) {
        std::string json = to_json(status);
        const std::string folder = demo().string();
        // The search resumes where the replacement starts, which cannot match again since
        // "@FOLDER@" holds no path; every copy of the temporary folder is replaced, so the records
        // do not depend on where the home directory lives.
        for (auto at = json.find(folder); at != std::string::npos; at = json.find(folder, at)) {
            json.replace(at, folder.size(), "@FOLDER@");
        }
        const auto path = std::filesystem::path(PILLOSCOPE_TEST_DATA) / ("loop_" + name + ".json");
        // The file is written before the comparison, so an update run always passes.
        if (std::getenv("PILLOSCOPE_UPDATE_GOLDEN") != nullptr) {
            write_file(path, json + "\n");
        }
        EXPECT_EQ(json + "\n", test_support::read_file(path)) << name;
    }

    // Tests that never set run_ share this one subfolder.
    std::string run_ = "plain";
};

TEST_F(LoopReading, EachStateOfARealProjectMatchesItsGoldenRecord) {
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        run_ = f.name;
        // Each fixture gets a fresh repository; the returned commit becomes the log's start HEAD.
        const std::string head = make_repository(demo(), start_progress, progress);
        lay_out(f, head);
        expect_golden(f.name, read_loop(demo(), 15, now));
    }

    // No log: the error record, even with a checklist and a repository ahead of its upstream.
    std::filesystem::remove_all(demo() / ".loop");
    // The last fixture's repository and checklist stay; only the log and summary go.
    expect_golden("error", read_loop(demo(), 15, now));
}

TEST_F(LoopReading, BadLogsNeverBreakTheRecord) {
    const auto log = demo() / ".loop" / "nohup.out";
    std::filesystem::create_directories(demo() / ".loop");
    // A .loop folder with no log in it reads as no loop at all.
    EXPECT_EQ(read_loop(demo(), 15, now).task, "No loop found");

    write_file(log, "");
    LoopStatus s = read_loop(demo(), 15, now);
    EXPECT_EQ(s.task, "No loop activity found");
    EXPECT_EQ(s.detail, "demo · nothing in .loop/nohup.out");

    // A fixed seed keeps the 65,536 random bytes the same on every run.
    std::mt19937 random(7);
    std::string binary(1 << 16, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    write_file(log, binary);
    EXPECT_EQ(read_loop(demo(), 15, now).task, "No loop activity found");

    // One stray byte in a live log keeps the loop visible.
    write_file(log, "[00:30:00] Step 2: starting\nbad \xFF\xFE byte\n", now);
    s = read_loop(demo(), 15, now);
    EXPECT_EQ(s.state, State::running);
    EXPECT_EQ(s.step, 2u);
    // This test never made a repository, so the unpushed count has no value.
    EXPECT_EQ(s.unpushed, std::nullopt); // not a git repository

    // 50 MB of chatter before the current run.
    std::string huge;
    // 50u << 20 is 52,428,800 bytes, appended to in whole chatter pairs until at least that size.
    huge.reserve(50u << 20);
    const std::string chatter = "[00:00:00] the assistant writes a long line of its own output\n"
                                "● Bash(make test) ⎿ all 214 tests passed\n";
    while (huge.size() < (50u << 20)) {
        huge += chatter;
    }
    // The last step starts at 00:20 and the file is stamped 00:20; at 00:40 that is 20 quiet
    // minutes, past the limit of 15.
    huge += "[00:00:00] ## Night loop started: until 06:00\n[00:20:00] Step 7: starting\n";
    write_file(log, huge, make_local(2024, 3, 2, 0, 20, 0));
    s = read_loop(demo(), 15, now);
    EXPECT_EQ(s.state, State::stalled);
    EXPECT_EQ(s.task, "Quiet for 20 min");
    // Only step 7 of the current run counts; the chatter before its header adds none.
    ASSERT_EQ(s.steps.size(), 1u);
}

TEST_F(LoopReading, ThePillIsNamedAfterTheFolderHoweverThePathEnds) {
    std::filesystem::create_directories(demo());
    const std::string folder = demo().string();
    // Trailing slashes and "." parts all give the folder's own name, while a trailing ".." is not
    // resolved and the whole text stands as the name.
    const std::pair<std::string, std::string> cases[] = {
        {folder, "demo"},         {folder + "/", "demo"},     {folder + "/.", "demo"},
        {folder + "/./", "demo"}, {folder + "/.//.", "demo"}, {folder + "/..", folder + "/.."},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_loop(path, 15, now).project, name);
    }
}

TEST_F(LoopReading, OddFilesAreEmptyAndNeverBlock) {
    std::filesystem::create_directories(demo() / ".loop");
    // FIFOs with no writer stand in for the log and the checklist; reading must return rather than
    // wait for data, and the FIFO log counts as no loop.
    ASSERT_EQ(::mkfifo((demo() / ".loop" / "nohup.out").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((demo() / "PROGRESS.md").c_str(), 0600), 0);
    EXPECT_EQ(read_loop(demo(), 15, now).task, "No loop found");

    std::filesystem::remove(demo() / ".loop" / "nohup.out");
    write_file(demo() / ".loop" / "nohup.out", "[00:30:00] Step 2: starting\n");
    // With the summary a FIFO the task falls back to "Working", and the FIFO checklist counts no
    // items.
    ASSERT_EQ(::mkfifo((demo() / ".loop" / "summary.md").c_str(), 0600), 0);
    LoopStatus s = read_loop(demo(), 15, now);
    EXPECT_EQ(s.task, "Working");
    EXPECT_EQ(s.total, 0u);

    // A checklist with an invalid byte counts as empty; a summary is decoded leniently.
    std::filesystem::remove(demo() / "PROGRESS.md");
    std::filesystem::remove(demo() / ".loop" / "summary.md");
    write_file(demo() / "PROGRESS.md", "- [x] a\n- [ ] b \xFF\n");
    write_file(demo() / ".loop" / "summary.md", "\xFF\xFE\nNEXT: polish \xC0 it\n");
    s = read_loop(demo(), 15, now);
    // One bad byte makes the whole checklist count as empty rather than one of two.
    EXPECT_EQ(s.total, 0u);
    // The summary's invalid bytes each become U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(s.task, "polish \xEF\xBF\xBD it");
}

TEST_F(LoopReading, GitMissingFromPathGivesNullsUntilGitRunsAgain) {
    const std::string head = make_repository(demo(), start_progress, progress);
    // fixtures[3] is the done fixture.
    lay_out(fixtures[3], head);
    const auto empty_bin = home_dir() / "empty-bin";
    std::filesystem::create_directories(empty_bin);
    {
        // PATH points at an empty folder only inside this scope, so git cannot start there and is
        // found again for the second read.
        const test_support::EnvOverride path("PATH", empty_bin.string());
        const LoopStatus s = read_loop(demo(), 15, now);
        EXPECT_EQ(s.state, State::done);
        EXPECT_EQ(s.unpushed, std::nullopt);
        ASSERT_TRUE(s.recap);
        EXPECT_EQ(s.recap->tasks, std::nullopt);
    }
    // A lookup where git could not start is no answer: the next refresh asks again.
    const LoopStatus again = read_loop(demo(), 15, now);
    EXPECT_EQ(again.unpushed, 2u);
    // Three boxes ticked at HEAD less one at the run's start commit gives two tasks.
    EXPECT_EQ(again.recap->tasks, 2);
    EXPECT_EQ(done_at_start(demo(), test_support::run_git(demo(), {"rev-parse", "HEAD"})), 3u);
}

// The run's analysis is kept while the files are unchanged; as the clock moves (minutes, past
// the last line's time of day, past midnight, days) the pill is what a reading without it gives.
TEST_F(LoopReading, AKeptAnalysisFollowsTheClock) {
    const auto folder = home_dir() / "proj";
    write_file(folder / ".loop/nohup.out", std::string(first_run) +
                                               "[23:50:00] ## Night loop started: until 06:00\n"
                                               "[23:50:01] Step 1: starting (HEAD 0123abc)\n"
                                               "[00:20:00] Step 1: exit 0, 1 commits, status ok\n"
                                               "[00:20:01] Step 2: starting (HEAD 0123abc)\n");
    write_file(folder / "PROGRESS.md", "- [x] a\n- [ ] b\n");
    // Both files are stamped long before now, so their times never look recent at any clock in the
    // list.
    set_mtime(folder / ".loop/nohup.out", long_ago);
    set_mtime(folder / "PROGRESS.md", long_ago);
    // Settled at once, so that the files and their analysis are kept.
    set_loop_files_settle_margin(std::chrono::milliseconds(1));
    const auto written = std::chrono::steady_clock::now();
    // Waits past the 1 ms margin so the files count as settled.
    while (std::chrono::steady_clock::now() < written + std::chrono::milliseconds(20)) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(remembered_loop_files(folder));
    // Kept to show, once the loop is over, that the remembered files were never read again.
    const auto first = remembered_loop_files(folder);
    int k = 0;
    // Minutes on, before the last line's time of day, just after it, the next day, late the same
    // day, and back to now.
    for (const LocalDateTime at :
         {now, make_local(2024, 3, 2, 0, 41, 0), make_local(2024, 3, 2, 0, 10, 0),
          make_local(2024, 3, 2, 0, 20, 30), make_local(2024, 3, 3, 0, 5, 0),
          make_local(2024, 3, 2, 23, 59, 59), now}) {
        SCOPED_TRACE(format_clock(at));
        // The same folder under a text never read before has no memory.
        std::filesystem::path fresh = home_dir();
        // Each pass adds one more "." than any before, so every fresh path text is new to the
        // memory.
        for (int dots = 0; dots <= k; ++dots) {
            fresh /= ".";
        }
        ++k;
        LoopStatus kept = read_loop(folder, 15, at);
        LoopStatus afresh = read_loop(fresh / "proj", 15, at);
        // id and path follow the path text, so they are copied; every other field must match.
        afresh.id = kept.id;
        afresh.path = kept.path;
        EXPECT_EQ(kept, afresh) << to_json(kept) << "\n" << to_json(afresh);
    }
    EXPECT_EQ(remembered_loop_files(folder), first); // the files were not read again
    // Set back to 3 seconds so later tests do not run with the 1 ms margin.
    set_loop_files_settle_margin(std::chrono::seconds(3));
}

} // namespace
} // namespace pilloscope
