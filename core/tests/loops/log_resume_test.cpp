#include "loops/log_resume.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pilloscope {
namespace {

// The reading on from `then` of the log `text`, as the memory reads it: the spans it asks for.
std::optional<Resumed> on(const LogReading& then, std::string_view text) {
    const auto reads = resume_reads(then.memory, text.size());
    if (!reads) {
        return std::nullopt;
    }
    std::vector<std::string_view> checked;
    for (const ByteSpan& s : reads->checked) {
        checked.push_back(text.substr(s.from, s.size));
    }
    return read_log_on(then.memory, then.run, checked, text.substr(reads->rest_from));
}

const std::string preamble = "    the runner checks its folders\n    and its settings\n";
const std::string run = "[20:00:00] ## Night loop started: until 06:00, at most 10 steps\n"
                        "[20:00:05] Step 1: starting (HEAD abc1234)\n"
                        "    the assistant explains \xFF what it changed\r\n"
                        "[20:09:00] Step 1: exit 0, 1 commits, status ok\n"
                        "[20:09:05] Step 2: starting (HEAD def5678)\n"
                        "    more output, still being writ";

// Read on from every point of a log to its end, it gives what a whole reading gives, and reads
// on (not whole) wherever the part read had no unfinished line that counts.
TEST(LogResume, ReadingOnFromAnyPointIsTheWholeReading) {
    for (const std::string& text : {preamble + run, run, std::string("no run \xC3 at all\nyet")}) {
        const LogReading whole = read_log_bytes(text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            SCOPED_TRACE(cut);
            const LogReading then = read_log_bytes(std::string_view(text).substr(0, cut));
            const auto resumed = on(then, text);
            ASSERT_EQ(resumed.has_value(), then.memory.resumable);
            if (!resumed) {
                continue;
            }
            if (resumed->unchanged) {
                EXPECT_EQ(cut, text.size());
                continue;
            }
            EXPECT_EQ(resumed->reading.run, whole.run);
            EXPECT_EQ(resumed->reading.run_key, whole.run_key);
            EXPECT_EQ(resumed->reading.memory.end, text.size());
        }
    }
}

// Any byte before the old end changed in place (the log keeps its length) under the bytes the
// run rests on is seen: the log is read whole, never read on to a stale answer.
TEST(LogResume, AnyByteChangedUnderTheRunIsSeen) {
    const std::string text = preamble + run + "ten\n";
    const LogReading then = read_log_bytes(text);
    ASSERT_TRUE(then.memory.resumable);
    for (std::size_t at = then.memory.checked_from; at < text.size(); ++at) {
        SCOPED_TRACE(at);
        std::string edited = text;
        edited[at] = edited[at] == 'x' ? 'y' : 'x';
        const auto resumed = on(then, edited + "[20:10:00] Step 2: exit 1, 0 commits, status ok\n");
        EXPECT_FALSE(resumed.has_value());
    }
    // Before the run's Started nothing the answer rests on lies, save the line end before it.
    EXPECT_EQ(then.memory.checked_from, preamble.size() - 1);
}

// Over whole_check_bound a growth checks the lines the run took: any byte of a step's lines (and
// the line end before each) changed in place is seen; a filler line is not looked at again.
TEST(LogResume, OverTheBoundTheRunsLinesAreChecked) {
    std::string text = run.substr(0, run.find("[20:00:05]"));
    const std::string filler = "    the assistant explains what it changed, at some length\n";
    for (int n = 1; text.size() <= 2 * whole_check_bound; ++n) {
        text += "[20:00:05] Step " + std::to_string(n) + ": starting (HEAD abc1234)\n";
        for (int line = 0; line < 16; ++line) {
            text += filler;
        }
        text += "[20:09:00] Step " + std::to_string(n) + ": exit 0, 1 commits, status ok\n";
    }
    const LogReading then = read_log_bytes(text);
    ASSERT_TRUE(then.memory.by_lines);
    const std::string grown = "[20:10:00] Step 2: exit 1, 0 commits, status ok\n";
    const std::size_t from = text.find("\n[20:00:05] Step 300:");
    const std::size_t to = text.find('\n', text.find("Step 300: exit")) + 1;
    for (std::size_t at = from; at < to; ++at) {
        // A filler's bytes are not checked, save the line end before a step's line.
        const std::size_t begin = text.rfind('\n', at - 1) + 1;
        const bool before_step =
            at + 1 == begin + filler.size() && text.compare(at + 1, filler.size(), filler) != 0;
        if (text.compare(begin, filler.size(), filler) == 0 && !before_step) {
            continue;
        }
        SCOPED_TRACE(at);
        std::string edited = text;
        edited[at] = edited[at] == 'x' ? 'y' : 'x';
        EXPECT_FALSE(on(then, edited + grown).has_value());
    }
    std::string edited = text;
    edited[text.find(filler, from) + 8] = 'X';
    EXPECT_TRUE(on(then, edited + grown).has_value());
}

// A progress bar written with "\r" and no line end keeps only its last bytes, and grows by
// reading them and what came after: the whole line is never read again while it is unfinished.
TEST(LogResume, ALongUnfinishedLineKeepsOnlyItsLastBytes) {
    std::string bar = "[#####     ] 50% 1234/2468 files"; // its first write has no "\r"
    for (int i = 0; i < 20'000; ++i) {
        bar += "\r[#####     ] 50% 1234/2468 files";
    }
    const std::string text = run.substr(0, run.rfind('\n') + 1) + bar;
    const LogReading then = read_log_bytes(text);
    ASSERT_TRUE(then.memory.resumable);
    EXPECT_LE(then.memory.kept.size(), 4096u + 64u);
    const auto grown = on(then, text + "\r[######    ] 60%");
    ASSERT_TRUE(grown && !grown->unchanged);
    EXPECT_EQ(grown->reading.run, read_log_bytes(text + "\r[######    ] 60%").run);
    EXPECT_LE(grown->reading.memory.kept.size(), 4096u + 64u);

    // One that begins as a time stamp could still become an event: it is read whole.
    EXPECT_FALSE(read_log_bytes(text.substr(0, text.size() - bar.size()) + "[20:10:00] " + bar)
                     .memory.resumable);

    // A marker that straddles the end of what was read, and a line end, each make it read whole.
    const std::string marker = "] ## Night loop started: until 07:00";
    for (const std::string& more : {marker.substr(10), std::string(" done\n")}) {
        SCOPED_TRACE(more);
        const LogReading before = read_log_bytes(text + marker.substr(0, 10));
        ASSERT_TRUE(before.memory.resumable);
        EXPECT_FALSE(on(before, text + marker.substr(0, 10) + more));
    }
}

} // namespace
} // namespace pilloscope
