#include "loops/log_resume.hpp"
#include "pilloscope/loops/loop_file_memory.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/unicode.hpp"
#include "pilloscope/loops/loop_log.hpp"

#include "home_fixture.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using test_support::write_file;
using test_support::WriteMode;

// Small, so that a short pause lets the memory be used, and a step without one checks a change
// made a moment before.
constexpr auto test_margin = 30ms;
constexpr auto settle = 40ms;

class LoopFileMemory : public test_support::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        set_loop_files_settle_margin(test_margin);
    }
    void TearDown() override {
        set_loop_files_read_hook({});
        set_loop_files_settle_margin(3s);
        HomeFixture::TearDown();
    }
};

struct Fresh {
    std::vector<LogEvent> events;
    std::optional<std::string> head;
    std::string run_key;
    SummaryBlock summary;
    ProgressTally tally;
    bool operator==(const Fresh&) const = default;
};

// The answer of the loop reading's own parsers on the files as they are now, without memory.
std::optional<Fresh> fresh(const std::filesystem::path& folder, LocalDateTime now) {
    const auto log = read_nohup(folder);
    if (!log) {
        return std::nullopt;
    }
    return Fresh{parse_nohup(*log, now), run_start_head(*log), run_key(*log),
                 parse_summary(read_tail(folder / ".loop/summary.md", 16'000).value_or("")),
                 parse_progress(read_utf8_file(folder / "PROGRESS.md").value_or(""))};
}

std::optional<Fresh> remembered(const std::filesystem::path& folder, LocalDateTime now) {
    const auto files = remembered_loop_files(folder);
    if (!files) {
        return std::nullopt;
    }
    return Fresh{date_lines(files->run.lines, now), files->run.start_head, files->run_key,
                 files->summary, files->tally};
}

// What a runner prints before its start line: more than the 256 first bytes a grown log is
// checked by.
std::string runner_preamble() {
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += "    the runner checks its folders, its settings and the assistant\n";
    }
    return text;
}

class Writer {
public:
    explicit Writer(unsigned seed) : random_(seed) {}

    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    std::string stamp() {
        return fmt::format("[{:02}:{:02}:{:02}] ", pick(24), pick(60), pick(60));
    }

    std::string run_start_line(const std::string& stamp) {
        return stamp + fmt::format("## Night loop started: until {:02}:00, at most {} steps",
                                   pick(24), 1 + pick(40));
    }

    // `starts`: whether the line may begin a run.
    std::string log_line(bool starts = true) {
        const std::string stamp = this->stamp();
        const int n = 1 + pick(5);
        std::string line;
        switch (starts ? pick(11) : 1 + pick(10)) {
        case 0:
            line = run_start_line(stamp);
            break;
        case 1:
        case 2:
            line = stamp + fmt::format("Step {}: starting (HEAD {:07x})", n, random_() % 0xfffffff);
            break;
        case 3:
            line = stamp + fmt::format("Step {}: exit {}, {} commits, status {}", n, pick(3) - 1,
                                       pick(4), pick(4) == 0 ? "BLOCKED: x" : "ok");
            break;
        case 4:
            line = stamp + "## Night loop finished";
            break;
        case 5:
            line = stamp + "Stopping: deadline reached. Bye";
            break;
        case 6:
            if (!starts) {
                return log_line(starts);
            }
            line = "not a run] ## Night loop started, says the assistant";
            break;
        case 7:
            line = "bad \xFF\xE2\x82 bytes é";
            break;
        default:
            line = "    the assistant explains at some length: " + std::string(pick(200), 'x');
            break;
        }
        return line + (pick(4) == 0 ? "\r\n" : "\n");
    }

    std::string log_text(int lines, bool starts = true) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            text += log_line(starts);
        }
        // Often the last line is still being written.
        if (!text.empty() && pick(3) == 0) {
            text.resize(text.size() - 1 - static_cast<std::size_t>(pick(5)) % text.size());
        }
        return text;
    }

    std::string summary_text() {
        std::string text = std::string(static_cast<std::size_t>(pick(3)) * 9'000, '#') + "\n";
        for (const char* key : {"STATUS: ", "STEP: ", "NEXT: ", "NOTES: "}) {
            if (pick(2) == 0) {
                text += fmt::format("{}{} {}\n", key, pick(100), pick(5) == 0 ? "\xFF" : "");
            }
        }
        return text;
    }

    std::string progress_text() {
        std::string text;
        for (int i = pick(8); i > 0; --i) {
            text += fmt::format("- [{}] task {}\n", pick(2) == 0 ? "x" : " ", pick(100));
        }
        return pick(6) == 0 ? text + "\xFF\n" : text;
    }

private:
    std::mt19937 random_;
};

// Random histories of the three files: every answer is what the parsers find afresh.
TEST_F(LoopFileMemory, AlwaysAgreesWithAFreshReading) {
    unsigned seed = 20261217;
    if (const char* set = std::getenv("PILLOSCOPE_TEST_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    }
    std::printf("seed %u (PILLOSCOPE_TEST_SEED repeats it)\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (PILLOSCOPE_TEST_SEED repeats it)");
    Writer w(seed);
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const auto summary = folder / ".loop/summary.md";
    const auto progress = folder / "PROGRESS.md";
    const std::string preamble = runner_preamble();
    write_file(log, w.log_text(50));
    const LocalDateTime now = to_local(std::chrono::system_clock::now());

    const auto before = loop_file_counters();
    std::string history;
    for (int step = 0; step < 300; ++step) {
        std::string what;
        switch (w.pick(15)) {
        case 0:
            what = "rewrite in place";
            write_file(log, w.log_text(w.pick(60)));
            break;
        case 1: {
            what = "truncate";
            std::error_code ignored;
            const auto size = std::filesystem::file_size(log, ignored);
            std::filesystem::resize_file(log, size == 0 ? 0 : w.pick(static_cast<int>(size)),
                                         ignored);
            break;
        }
        case 2: {
            what = "replace";
            const auto fresh_log = folder / ".loop/nohup.new";
            write_file(fresh_log, w.log_text(w.pick(60)));
            std::filesystem::rename(fresh_log, log);
            break;
        }
        case 3:
            what = "rotate";
            if (std::filesystem::exists(log)) {
                std::filesystem::rename(log, folder / ".loop/nohup.out.1");
            }
            write_file(log, w.log_text(w.pick(3)));
            break;
        case 4:
            what = "remove the log";
            std::filesystem::remove(log);
            break;
        case 5:
            what = "summary";
            write_file(summary, w.summary_text(),
                       w.pick(2) == 0 ? WriteMode::append : WriteMode::replace);
            break;
        case 6:
            what = "progress";
            if (w.pick(4) == 0) {
                std::filesystem::remove(progress);
            } else {
                write_file(progress, w.progress_text(),
                           w.pick(2) == 0 ? WriteMode::append : WriteMode::replace);
            }
            break;
        case 7:
            what = "nothing";
            break;
        case 8: {
            // A runner started again over the same file: a new first line, then what the old
            // run wrote (as when the new run prints the same lines), then more.
            what = "restart in place";
            std::string text = test_support::read_file(log);
            const std::string first = w.run_start_line(w.stamp()) + "\n";
            text.replace(0, std::min(first.size(), text.size()), first);
            write_file(log, text + w.log_text(1 + w.pick(3)));
            break;
        }
        case 9: {
            // A runner that prints a fixed preamble before its start line started again over the
            // same log: the first bytes are the same, and often the start line's length and the
            // bytes before the old end too. A log without the two is a new runner's.
            what = "restart after the preamble";
            std::string text = test_support::read_file(log);
            const std::string start = w.run_start_line(w.stamp()) + "\n";
            const std::size_t line_end = text.find('\n', preamble.size());
            const auto first = line_end == std::string::npos
                                   ? std::nullopt
                                   : parse_line(std::string_view(text).substr(
                                         preamble.size(), line_end - preamble.size()));
            if (text.starts_with(preamble) && first &&
                std::holds_alternative<Started>(first->second)) {
                text.replace(preamble.size(), line_end + 1 - preamble.size(), start);
            } else {
                text = preamble + start + w.log_text(w.pick(30), false);
            }
            write_file(log, text + w.log_text(1 + w.pick(3), false));
            break;
        }
        default:
            what = "append";
            write_file(log, w.log_text(1 + w.pick(4)), WriteMode::append);
            break;
        }
        const bool settled = w.pick(2) == 0;
        if (settled) {
            std::this_thread::sleep_for(settle);
        }
        history += fmt::format(" {}{};", what, settled ? " (settled)" : "");
        SCOPED_TRACE("after" + history);
        ASSERT_EQ(remembered(folder, now), fresh(folder, now));
        // A second call, with nothing changed in between, agrees too.
        ASSERT_EQ(remembered(folder, now), fresh(folder, now));
    }
    // Each way of answering was taken.
    const auto after = loop_file_counters();
    EXPECT_GT(after.reused - before.reused, 100u);
    EXPECT_GT(after.grown - before.grown, 20u);
    EXPECT_GT(after.read - before.read, 20u);
}

TEST_F(LoopFileMemory, AnUnchangedFolderReadsNothingAndAGrownLogOnlyItsNewLines) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    std::string text = "[20:00:00] ## Night loop started: until 06:00\n";
    text += std::string(100'000, 'x') + "\n[20:01:00] Step 1: starting (HEAD abc1234)\n";
    write_file(log, text);
    write_file(folder / "PROGRESS.md", "- [ ] a\n");
    std::this_thread::sleep_for(settle);
    ASSERT_TRUE(remembered_loop_files(folder));

    const auto a = loop_file_counters();
    const auto same = remembered_loop_files(folder);
    const auto b = loop_file_counters();
    EXPECT_EQ(b.reused - a.reused, 3u);
    EXPECT_EQ(b.read + b.grown, a.read + a.grown);

    write_file(log, "[20:05:00] Step 1: exit 0, 1 commits, status ok\n", WriteMode::append);
    const auto grown = remembered_loop_files(folder);
    const auto c = loop_file_counters();
    EXPECT_EQ(c.grown - b.grown, 1u);
    EXPECT_EQ(c.read, b.read);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->run.lines.size(), 3u);
    EXPECT_EQ(grown->run.start_head, "abc1234");
    EXPECT_NE(same, grown);
}

// A runner stopped just after it started and started again over the same log (`> nohup.out`)
// prints the same lines, so the bytes before the old end match; its first line does not.
TEST_F(LoopFileMemory, ALogRestartedInPlaceIsReadWhole) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    std::string banner;
    for (int i = 0; i < 6; ++i) {
        banner += "    the runner checks its folders, its settings and the assistant\n";
    }
    write_file(log, "[20:00:00] ## Night loop started: until 06:00, at most 10 steps\n" + banner);
    std::this_thread::sleep_for(settle);
    ASSERT_TRUE(remembered_loop_files(folder));

    write_file(log, "[21:00:00] ## Night loop started: until 06:00, at most 20 steps\n" + banner +
                        "[21:00:05] Step 1: starting (HEAD abc1234)\n");
    const auto remembered = remembered_loop_files(folder);
    const auto fresh = read_loop_files(folder);
    ASSERT_TRUE(remembered && fresh);
    EXPECT_EQ(*remembered, *fresh);
}

// The same where the first bytes cannot show it: the runner prints a fixed preamble of more
// than 256 bytes first, the changed line keeps its length, and the bytes before the old end are
// the same, in the same file.
TEST_F(LoopFileMemory, ALogRestartedInPlaceAfterAPreambleIsReadWhole) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const std::string preamble = runner_preamble();
    const std::string output = "    the assistant explains what it changed, at some length\n";
    const std::string body = output + output + output + output + output;
    const std::string step = "[20:00:05] Step 1: starting (HEAD abc1234)\n";
    const std::string task(300, 't');
    const struct {
        const char* what;
        std::string before;
        std::string after; // then the old body again, and one more line
    } cases[] = {
        {"a new start line of the same length",
         preamble + "[20:00:00] ## Night loop started: until 06:00, at most 10 steps\n" + step,
         preamble + "[21:00:00] ## Night loop started: until 08:00, at most 20 steps\n" + step},
        {"a step line changed in the middle",
         preamble + "[20:00:00] ## Night loop started: until 06:00\n" + step,
         preamble + "[20:00:00] ## Night loop started: until 06:00\n" +
             "[20:00:05] Step 1: starting (HEAD def5678)\n"},
        {"a new start line after bytes that are not UTF-8",
         preamble + "\xFF\xFE not text\n" + "[20:00:00] ## Night loop started: until 06:00\n" +
             step,
         preamble + "\xFF\xFE not text\n" + "[21:00:00] ## Night loop started: until 06:00\n" +
             step},
        {"a first line of more than 256 bytes changed after them",
         "[20:00:00] ## Night loop started: until 06:00, " + task + ", at most 10 steps\n" + step,
         "[20:00:00] ## Night loop started: until 06:00, " + task + ", at most 20 steps\n" + step},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(log, c.before + body);
        std::this_thread::sleep_for(settle);
        ASSERT_TRUE(remembered_loop_files(folder));
        write_file(log, c.after + body + "[21:00:10] Step 1: exit 0, 1 commits, status ok\n");
        const auto remembered = remembered_loop_files(folder);
        const auto fresh = read_loop_files(folder);
        ASSERT_TRUE(remembered && fresh);
        EXPECT_EQ(remembered->run_key, fresh->run_key);
        EXPECT_EQ(*remembered, *fresh);
    }
}

// A log looked at a moment after it was written is looked at again at the next call; while it
// keeps its size and passes the checks of a grown log, it is not read whole again for that.
TEST_F(LoopFileMemory, ALogJustWrittenIsNotReadWholeAgainWhileItKeepsItsSize) {
    set_loop_files_settle_margin(1h); // every look comes a moment after the last write
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    std::string output;
    for (int i = 0; i < 2'000; ++i) {
        output += "    the assistant explains what it changed, at some length\n";
    }
    const std::string start = "[20:00:00] ## Night loop started: until 06:00, at most 10 steps\n";
    const std::string step = "[20:00:05] Step 1: starting (HEAD abc1234)\n";
    write_file(log, output + start + step + output);
    ASSERT_TRUE(remembered_loop_files(folder));
    const auto expect_reads = [&](const char* what, std::uint64_t whole) {
        SCOPED_TRACE(what);
        const auto before = loop_file_counters();
        for (int i = 0; i < 3; ++i) {
            const auto remembered = remembered_loop_files(folder);
            ASSERT_TRUE(remembered);
            EXPECT_EQ(*remembered, *read_loop_files(folder));
        }
        EXPECT_EQ(loop_file_counters().read - before.read, whole);
    };
    expect_reads("unchanged", 0);
    write_file(log, "[20:09:00] Step 1: exit 0, 1 commits, status ok\n", WriteMode::append);
    expect_reads("grown", 0);
    // Restarted in place with as many bytes: only the start line tells.
    std::string text = test_support::read_file(log);
    text.replace(output.size(), start.size(),
                 "[21:00:00] ## Night loop started: until 08:00, at most 20 steps\n");
    write_file(log, text);
    expect_reads("restarted with the same size", 1);
}

// A log put in place of the one looked at before it is read: its first bytes, the bytes before
// the old end and the lines its run rests on are the old log's, a line between them is not.
TEST_F(LoopFileMemory, ALogReplacedBetweenTheLookAndTheReadingIsReadWhole) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const auto replacement = folder / ".loop/nohup.new";
    std::string output;
    for (int i = 0; i < 5; ++i) {
        output += "    the assistant explains what it changed, at some length\n";
    }
    const auto text = [&](const char* status) {
        return "[20:00:00] ## Night loop started: until 06:00\n"
               "[20:00:05] Step 1: starting (HEAD abc1234)\n" +
               output + "[20:09:00] Step 1: exit 0, 1 commits, status " + status + "\n" + output;
    };
    const std::string more = "[20:09:05] Step 2: starting (HEAD abc1234)\n";
    write_file(log, text("ok"));
    std::this_thread::sleep_for(settle);
    ASSERT_TRUE(remembered_loop_files(folder));

    write_file(log, more, WriteMode::append);
    write_file(replacement, text("no") + more);
    set_loop_files_read_hook([&] { std::filesystem::rename(replacement, log); });
    const auto remembered = remembered_loop_files(folder);
    set_loop_files_read_hook({});
    const auto fresh = read_loop_files(folder);
    ASSERT_TRUE(remembered && fresh);
    EXPECT_EQ(*remembered, *fresh);
    EXPECT_EQ(*remembered_loop_files(folder), *fresh);
}

// A log is read on only while its unfinished last line adds nothing to the run: one that does
// (the runner still writing a step's end line) is read whole once it grows, with the same answer.
TEST_F(LoopFileMemory, AnUnfinishedLogLineIsReadAgainWhole) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const std::string start = "[20:00:00] ## Night loop started: until 06:00\n"
                              "[20:01:00] Step 1: starting (HEAD abc1234)\n";
    const struct {
        const char* unfinished;
        const char* rest;
        bool read_on;
    } cases[] = {
        {"[20:05:00] Stopping: deadline rea", "ched\n", false},
        {"[20:05:00] ## Night loop started: until 07:00", "\n[20:06:00] Step 1: starting\n", false},
        {"    the assistant is still wri", "ting this line\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unfinished);
        write_file(log, start + c.unfinished);
        std::this_thread::sleep_for(settle);
        ASSERT_EQ(*remembered_loop_files(folder), *read_loop_files(folder));
        const auto before = loop_file_counters();
        write_file(log, c.rest, WriteMode::append);
        ASSERT_EQ(*remembered_loop_files(folder), *read_loop_files(folder));
        EXPECT_EQ(loop_file_counters().grown - before.grown, c.read_on ? 1u : 0u);
    }
}

// A runner's log with `steps` steps, each followed by the assistant's output.
std::string steps_log(int steps, const std::string& status = "ok") {
    std::string text = runner_preamble() + "[20:00:00] ## Night loop started: until 06:00\n";
    for (int n = 1; n <= steps; ++n) {
        text += fmt::format("[20:{:02}:00] Step {}: starting (HEAD abc1234)\n", n, n);
        text += "    the assistant explains what it changed, at some length\n";
        text += fmt::format("[20:{:02}:30] Step {}: exit 0, 1 commits, status {}\n", n, n, status);
    }
    return text;
}

// Waits until a look at `path` now would count its facts as settled under the test margin.
void wait_until_settled(const std::filesystem::path& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_ctim.tv_sec) +
            std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
    while (std::chrono::system_clock::now() < changed + test_margin + 1ms) {
        std::this_thread::sleep_for(5ms);
    }
}

ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void expect_fresh(const std::filesystem::path& folder) {
    const auto remembered = remembered_loop_files(folder);
    const auto fresh = read_loop_files(folder);
    ASSERT_EQ(remembered != nullptr, fresh.has_value());
    if (fresh) {
        EXPECT_EQ(*remembered, *fresh);
    }
}

// An editor, sed -i or a redacting log tool rewrites a line to the same length anywhere in the
// log; alone (the size kept) or while the runner appends (the log grew), it is seen.
TEST_F(LoopFileMemory, ALineEditedInPlaceToTheSameLengthIsSeen) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const std::string text = steps_log(12);
    const std::size_t middle = text.find("Step 6: exit 0");
    const struct {
        const char* what;
        std::string from;
        std::string to;
        std::size_t at;
        std::string appended;
    } cases[] = {
        {"an exit code", "exit 0", "exit 1", middle + 8, ""},
        {"a status letter", "status ok", "status oK", text.find("status ok", middle), ""},
        {"an exit code while the log grows", "exit 0", "exit 1", middle + 8,
         "[21:00:00] Step 13: starting (HEAD abc1234)\n"},
        {"a step number while the log grows", "Step 6", "Step 7", middle, "output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(log, text);
        wait_until_settled(log);
        expect_fresh(folder);
        std::string edited = text;
        ASSERT_EQ(edited.compare(c.at, c.from.size(), c.from), 0);
        edited.replace(c.at, c.from.size(), c.to);
        write_file(log, edited + c.appended);
        expect_fresh(folder);
        wait_until_settled(log);
        expect_fresh(folder);
    }
}

// Over whole_check_bound a growth checks only the lines the run took: a step's end among them,
// edited in place while the runner appends, is seen, and a plain growth is still read on.
TEST_F(LoopFileMemory, ALargeRunsStepEndEditedInPlaceWhileTheLogGrowsIsSeen) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    std::string text = runner_preamble() + "[20:00:00] ## Night loop started: until 06:00\n";
    for (int n = 1; text.size() <= 2 * whole_check_bound; ++n) {
        const int second = (20 * 3600 + n * 40) % 86400;
        const auto stamp =
            fmt::format("[{:02}:{:02}:{:02}]", second / 3600, second / 60 % 60, second % 60);
        text += fmt::format("{} Step {}: starting (HEAD abc1234)\n", stamp, n);
        for (int line = 0; line < 16; ++line) {
            text += "    the assistant explains what it changed, at some length\n";
        }
        text += fmt::format("{} Step {}: exit 0, 1 commits, status ok\n", stamp, n);
    }
    const std::string next = "[23:59:00] Step 9999: starting (HEAD abc1234)\n";
    write_file(log, text);
    wait_until_settled(log);
    expect_fresh(folder);
    const auto before = loop_file_counters();
    write_file(log, text + "output\n");
    ASSERT_NE(remembered_loop_files(folder), nullptr);
    ASSERT_EQ(loop_file_counters().grown, before.grown + 1);
    ASSERT_LT(loop_file_counters().bytes - before.bytes, text.size() / 2);
    expect_fresh(folder);

    std::string edited = text + "output\n";
    const std::size_t at = edited.find("Step 300: exit 0") + 15;
    ASSERT_EQ(edited[at], '0');
    edited[at] = '1';
    write_file(log, edited + next);
    expect_fresh(folder);
}

// ext4 hands a freed inode number to the next file made: a log deleted and written again is a new
// file all the same.
TEST_F(LoopFileMemory, ALogDeletedAndWrittenAgainIsANewFileAlsoWithItsOldInodeNumber) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const std::string before = steps_log(8);
    std::string after = before;
    after.replace(after.find("exit 0", after.find("Step 4: exit")), 6, "exit 2");
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        write_file(log, before);
        wait_until_settled(log);
        expect_fresh(folder);
        const auto inode = inode_of(log);
        std::filesystem::remove(log);
        write_file(log, after);
        reused = inode_of(log) == inode;
        expect_fresh(folder);
        wait_until_settled(log);
        expect_fresh(folder);
    }
    if (!reused) {
        GTEST_SKIP() << "this file system gave no inode number back";
    }
}

// PROGRESS.md or summary.md removed, then made again after the look and gone again before the
// next: the reading between found it, and the next call reads again what is there.
TEST_F(LoopFileMemory, APartThatComesAndGoesBetweenTheLookAndTheReadingIsReadAgain) {
    const auto folder = home_dir() / "proj";
    write_file(folder / ".loop/nohup.out", steps_log(3));
    for (const auto& [name, text] :
         {std::pair{"PROGRESS.md", "- [x] one\n- [ ] two\n"},
          std::pair{".loop/summary.md", "STATUS: working\nNEXT: two\n"}}) {
        SCOPED_TRACE(name);
        const auto part = folder / name;
        write_file(part, "- [ ] first\nSTATUS: first\n");
        wait_until_settled(part);
        expect_fresh(folder);
        std::filesystem::remove(part);
        set_loop_files_read_hook([&] { write_file(part, text); });
        (void)remembered_loop_files(folder);
        set_loop_files_read_hook({});
        std::filesystem::remove(part);
        wait_until_settled(folder / ".loop/nohup.out");
        expect_fresh(folder);
        expect_fresh(folder);
    }
}

// A progress bar written with "\r" and no line end grows at every refresh; the same log unchanged
// with its modification time a day ahead (clock skew, touch -d) is not read at all.
TEST_F(LoopFileMemory, ALongUnfinishedLineIsReadOnAndAFutureModificationTimeReadsNothing) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    std::string bar;
    while (bar.size() < 1'600'000) {
        bar += "\r[#####     ] 50% 1234/2468 files compiled";
    }
    write_file(log, steps_log(5) + bar);
    expect_fresh(folder);
    for (int i = 0; i < 3; ++i) {
        write_file(log, "\r[######    ] 60% 1400/2468 files compiled", WriteMode::append);
        const auto before = loop_file_counters();
        ASSERT_TRUE(remembered_loop_files(folder));
        EXPECT_LT(loop_file_counters().bytes - before.bytes, 64'000u);
        expect_fresh(folder);
    }
    const auto ahead = std::filesystem::last_write_time(log) + std::chrono::hours(24);
    std::filesystem::last_write_time(log, ahead);
    wait_until_settled(log);
    expect_fresh(folder);
    const auto before = loop_file_counters();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(remembered_loop_files(folder));
    }
    EXPECT_EQ(loop_file_counters().bytes, before.bytes);
    EXPECT_EQ(loop_file_counters().reused - before.reused, 9u);
}

TEST_F(LoopFileMemory, FoldersNotAskedForAreForgotten) {
    const auto kept = home_dir() / "kept";
    const auto gone = home_dir() / "gone";
    for (const auto& folder : {kept, gone}) {
        write_file(folder / ".loop/nohup.out", "[20:00:00] ## Night loop started: until 06:00\n");
    }
    std::this_thread::sleep_for(settle);
    ASSERT_TRUE(remembered_loop_files(gone));
    ASSERT_TRUE(remembered_loop_files(kept));
    forget_idle_loop_files(1h);
    const std::size_t folders = loop_file_counters().folders;
    std::this_thread::sleep_for(settle);
    ASSERT_TRUE(remembered_loop_files(kept));
    forget_idle_loop_files(settle);
    EXPECT_EQ(loop_file_counters().folders, 1u);
    EXPECT_GE(folders, 2u);

    // The one asked for since is still remembered; the other is read again, to the same answer.
    const auto before = loop_file_counters();
    ASSERT_TRUE(remembered_loop_files(kept));
    ASSERT_TRUE(remembered_loop_files(gone));
    const auto after = loop_file_counters();
    EXPECT_EQ(after.reused - before.reused, 3u);
    EXPECT_EQ(after.read - before.read, 3u);
    EXPECT_EQ(*remembered_loop_files(gone), *read_loop_files(gone));
}

// The key a dismissal is stored under: the memory's must stay byte for byte the one read afresh.
TEST_F(LoopFileMemory, TheRememberedRunKeyIsTheFreshOne) {
    const auto folder = home_dir() / "proj";
    const auto log = folder / ".loop/nohup.out";
    const std::string start =
        "[20:00:00] ## Night loop started: until 06:00 | at most 9 steps \r\n";
    const std::string step = "[20:01:00] Step 1: starting (HEAD abc1234)\n";
    const std::string other = "[22:00:00] ## Night loop started: until 07:00\n";
    const struct {
        const char* what;
        std::string text;
        std::string grown; // appended after the first reading
    } cases[] = {
        {"no run start", "plain output\n", "more output\n"},
        {"invalid UTF-8", "bad \xFF\xE2\x82 bytes\n", "and \xC3 more\n"},
        {"a run start and its head", start + step, "output\n"},
        {"a run start without a head", start, "output\n" + step},
        {"a new run", start + step, other + "[22:01:00] Step 1: starting (HEAD def5678)\n"},
        {"a new run's start still being written", start + step, other.substr(0, 35)},
        {"a new run's start still being written after a start without a head", start,
         other.substr(0, 35)},
        {"a run start after output", "output\n", start + "\xFF\n"},
        {"an empty log", "", "output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(log, c.text);
        std::this_thread::sleep_for(settle);
        EXPECT_EQ(remembered_run_key(folder), current_run_key(folder));
        write_file(log, c.grown, WriteMode::append);
        EXPECT_EQ(remembered_run_key(folder), current_run_key(folder));
        std::this_thread::sleep_for(settle);
        EXPECT_EQ(remembered_run_key(folder), current_run_key(folder));
    }
    std::filesystem::remove(log);
    EXPECT_EQ(remembered_run_key(folder), current_run_key(folder));
}

} // namespace
} // namespace pilloscope
