/*
 * Tests the parsing of a loop runner's log and of its side files. parse_line turns one "[HH:MM:SS]
 * " line into a time and a LogLine variant. parse_nohup applies it to a whole log, keeps the last
 * run and dates each entry backward from now. parse_summary and parse_progress read summary.md and
 * PROGRESS.md. run_start_head, run_key and current_run_key derive a key for the current run from
 * the log text or file. Case tables fix which inputs are accepted and which fields they yield.
 */
#include "pilloscope/loops/loop_files.hpp"
#include "pilloscope/loops/loop_log.hpp"

#include "home_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pilloscope {
namespace {

using namespace std::literals;

// Seconds since midnight with no fraction; 06:00:00 gives 21600.
TimeOfDay hms(int h, int m, int s) {
    return TimeOfDay{h * 3600 + m * 60 + s, 0};
}

TEST(LoopLog, ParseLineRecognisesTheRunnerLines) {
    struct Case {
        std::string_view line;
        std::optional<LogLine> kind;
    };
    // The stamp must open the line exactly and use two-digit fields with an hour below 24. Step
    // and commit numbers take an optional '+' and must fit their type. A trailing "at most"
    // without digits leaves the limit at 0. The status keeps only its first word: "  a  status b"
    // yields "a". A malformed Step line gives nothing rather than a Notice, while free text such
    // as "all good" is dropped.
    const Case cases[] = {
        {"[21:00:00] ## Night loop started: until 06:00, at most 20 steps",
         Started{hms(6, 0, 0), 20}},
        {"[21:00:00] ## Night loop started: until 06:00", Started{hms(6, 0, 0), 0}},
        {"[21:00:00] ## Night loop started: until 6:00, at most 20 steps", std::nullopt},
        {"[21:00:00] ## Night loop started: until 06:0", std::nullopt},
        {"[21:00:00] ## Night loop started: until 06:00, at most twenty", Started{hms(6, 0, 0), 0}},
        {"[21:00:00] ## Night loop started: until 06:00, at most +7 steps; at most 9",
         Started{hms(6, 0, 0), 7}},
        {"[21:00:05] Step 3: starting (HEAD 1a2b3c4)", StepStart{3}},
        {"[21:00:05] Step +4294967295: starting", StepStart{4294967295u}},
        {"[21:00:05] Step 4294967296: starting", std::nullopt},
        {"[21:00:05] Step -1: starting", std::nullopt},
        {"[21:00:05] Step x: starting", std::nullopt},
        {"[21:00:05] Step 3 starting", std::nullopt},
        {"[21:00:05] Step 3: finishing", std::nullopt},
        {"[21:40:12] Step 3: exit 0, 2 commits, status DONE with tests",
         StepEnd{"DONE with tests", 3, 0, 2}},
        {"[21:40:12] Step 3: exit -2147483648, 0 commits, status  a  status b",
         StepEnd{"a", 3, INT32_MIN, 0}},
        {"[21:40:12] Step 3: exit 2147483648, 0", std::nullopt},
        {"[21:40:12] Step 3: exit 1, 0 commits", StepEnd{"", 3, 1, 0}},
        {"[21:40:12] Step 3: exit 1, two commits", std::nullopt},
        {"[21:40:12] Step 3: exit 1,", std::nullopt},
        {"[05:59:00] Step 9: exit because of a deadline", std::nullopt},
        {"[05:59:00] Deadline reached, stopping", Notice{"Deadline reached, stopping"}},
        {"[05:59:00] Hit MAX STEPS", Notice{"Hit MAX STEPS"}},
        {"[06:00:00] ## Night loop finished", Finished{}},
        {"[06:00:00] ## Night loop finished \t\r", Finished{}},
        {"[06:00:00] ## Night loop", std::nullopt},
        {" [06:00:00] ## Night loop finished", std::nullopt},
        {"[06:00:00]## Night loop finished", std::nullopt},
        {"[24:00:00] Step 1: starting", std::nullopt},
        {"[6:00:00] Step 1: starting", std::nullopt},
        {"[06:00:00] all good", std::nullopt},
        {"[06:00:00] \xFF stopping \xC0", Notice{"\xFF stopping \xC0"}},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = parse_line(c.line);
        // Asserting here guarantees that the dereference below only runs when both sides hold a
        // value.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->second, *c.kind);
        }
    }
    EXPECT_EQ(parse_line("[21:40:12] Step 3: starting")->first, hms(21, 40, 12));
    // A leap second is read as the last second of the day plus a whole second of fraction.
    EXPECT_EQ(parse_line("[23:59:60] Step 1: starting")->first, (TimeOfDay{86399, 1'000'000'000}));
}

TEST(LoopLog, ParseNohupKeepsTheCurrentRunAndDatesItBackFromNow) {
    const LocalDateTime now = make_local(2024, 3, 2, 0, 25, 0);
    // With now at 00:25, 23:50 is later than now, so it lands on March 1. The CRLF ending and the
    // unstamped noise line are ignored, and "exit 0, 1" still parses without the word "commits".
    const auto spanning = parse_nohup("[23:50:00] Step 1: starting\r\n"
                                      "noise from the assistant\n"
                                      "[00:10:00] Step 1: exit 0, 1\n"
                                      "[00:20:00] Step 2: starting",
                                      now);
    ASSERT_EQ(spanning.size(), 3u);
    EXPECT_EQ(spanning[0].at, make_local(2024, 3, 1, 23, 50, 0));
    EXPECT_EQ(spanning[1].at, make_local(2024, 3, 2, 0, 10, 0));
    EXPECT_EQ(spanning[2].at, make_local(2024, 3, 2, 0, 20, 0));
    EXPECT_EQ(spanning[2].kind, LogLine(StepStart{2}));

    // A time equal to now is today; one later than now is yesterday.
    const auto edges = parse_nohup("[00:25:00] Step 1: starting\n[00:25:01] Step 2: starting", now);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[1].at, make_local(2024, 3, 1, 0, 25, 1));
    // 00:25:00 lands on March 1 as well, because it comes before the March 1 00:25:01 entry and
    // the entries are dated walking back from the last one.
    EXPECT_EQ(edges[0].at, make_local(2024, 3, 1, 0, 25, 0));

    // Only the entries from the last start line onward are kept. "at most 3" gives a limit of 3
    // even without "steps".
    const auto two_runs = parse_nohup("[20:00:00] ## Night loop started: until 21:00\n"
                                      "[20:00:01] Step 1: starting\n"
                                      "[22:00:00] ## Night loop started: until 23:00, at most 3\n"
                                      "[22:00:01] Step 1: starting\n",
                                      now);
    ASSERT_EQ(two_runs.size(), 2u);
    EXPECT_EQ(two_runs[0].kind, LogLine(Started{hms(23, 0, 0), 3}));
    EXPECT_EQ(two_runs[1].at, make_local(2024, 3, 1, 22, 0, 1));

    // A log with no start line keeps all of its entries.
    EXPECT_EQ(parse_nohup("[01:00:00] Step 1: starting\n[02:00:00] Step 2: starting", now).size(),
              2u);
    EXPECT_TRUE(parse_nohup("", now).empty());
    EXPECT_TRUE(parse_nohup("\0\1\2 binary \xFF\n\n"sv, now).empty());
}

TEST(LoopLog, ParseSummaryTakesTheLastValueOfEachLine) {
    // Keys count only in upper case, and leading spaces and CR are trimmed. The last line of each
    // key wins, so the empty NOTES clears "something", and the unknown "US:" line is ignored. The
    // fields are STATUS, STEP, NEXT and NOTES, in that order.
    const SummaryBlock block = parse_summary("US: cut fragment\n"
                                             "  STATUS:  working \r\n"
                                             "NEXT: write docs\n"
                                             "next: lower case is ignored\n"
                                             "STEP: 4\n"
                                             "NEXT: ship it\n"
                                             "NOTES: something\n"
                                             "NOTES:\n");
    EXPECT_EQ(block, (SummaryBlock{"working", "4", "ship it", ""}));
    // The bytes around the value are trimmed away, leaving "fix", as the expected block shows.
    EXPECT_EQ(parse_summary("NEXT:\xE2\x80\x83 fix\xC2\xA0"), (SummaryBlock{"", "", "fix", ""}));
}

TEST(LoopLog, ParseProgressCountsTopLevelItems) {
    const ProgressTally tally =
        parse_progress("# Plan\n- [x] a\n- [X] b\r\n- [ ] c \r\n  - [ ] d\n- [ ]e\n- [ ] f\n");
    EXPECT_EQ(tally.done, 2u);
    EXPECT_EQ(tally.open, 2u);
    EXPECT_EQ(tally.next_task, "c ");
    EXPECT_EQ(parse_progress(""), ProgressTally{});
}

TEST(LoopLog, RunStartHeadAndRunKey) {
    const std::string start = "[22:00:00] ## Night loop started: until 06:00";
    // The head comes from the first usable step line after the last start line. "unknown" and an
    // empty value are skipped, spaces around the value are trimmed, a missing ')' is tolerated,
    // and the later cccc333 is ignored.
    const std::string log = "[20:00:00] ## Night loop started: until 21:00\n"
                            "[20:00:01] Step 1: starting (HEAD aaaa111)\n" +
                            start + "  \r\n" +
                            "[22:00:01] Step 1: starting (HEAD unknown)\n"
                            "[22:00:02] Step 1: starting (HEAD )\n"
                            "[22:10:00] Step 2: starting (HEAD  BEEF42 \n"
                            "[22:20:00] Step 3: starting (HEAD cccc333)\n";
    EXPECT_EQ(run_start_head(log), "BEEF42");
    // The key joins the trimmed start line and the head with '|'.
    EXPECT_EQ(run_key(log), start + "|BEEF42");

    // A start line with no head leaves the part after '|' empty. Without any start line, the key
    // falls back to "N bytes".
    EXPECT_EQ(run_key(start + "\n"), start + "|");
    EXPECT_FALSE(run_start_head(start));
    EXPECT_FALSE(run_start_head("[22:00:01] Step 1: starting (HEAD abc)\n"));
    EXPECT_EQ(run_key(std::string(512, 'x')), "512 bytes");
    EXPECT_EQ(run_key(""), "0 bytes");
}

using CurrentRunKey = test_support::HomeFixture;

TEST_F(CurrentRunKey, ReadsTheLogLenientlyAndNeverBlocks) {
    EXPECT_EQ(current_run_key(home_dir() / "missing"), "0 bytes");

    // A stray invalid byte must not hide the run from the dismissals.
    const std::string log = "[22:00:00] ## Night loop started: until 06:00\n"
                            "[22:00:01] Step 1: starting (HEAD abc123)\n\xFF\n";
    write("bad/.loop/nohup.out", log);
    EXPECT_EQ(current_run_key(home_dir() / "bad"),
              "[22:00:00] ## Night loop started: until 06:00|abc123");
    write("plain/.loop/nohup.out", "\xC0\xC0");
    // Each invalid byte becomes three bytes before the key is made, so 2 bytes count as 6.
    EXPECT_EQ(current_run_key(home_dir() / "plain"), "6 bytes"); // two U+FFFD

    std::filesystem::create_directories(home_dir() / "fifo/.loop");
    // Reading a FIFO gives "0 bytes", and the test only returns because the read does not wait for
    // a writer.
    ASSERT_EQ(::mkfifo((home_dir() / "fifo/.loop/nohup.out").c_str(), 0600), 0);
    EXPECT_EQ(current_run_key(home_dir() / "fifo"), "0 bytes");
}

} // namespace
} // namespace pilloscope
