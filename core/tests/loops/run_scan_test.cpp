#include "pilloscope/loops/run_scan.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

// The events begin at the last Started line, the start head and run key at the last line with
// the run-start marker; the rows are logs where the two are not the same line.
TEST(RunScan, EventsAndRunKeyEachBeginAtTheirOwnStartLine) {
    const LocalDateTime now = make_local(2024, 3, 2, 23, 0, 0);
    struct Case {
        std::string log;
        std::size_t events;
        std::optional<std::string> head;
        std::string key;
    };
    const Case cases[] = {
        // A start line too malformed to be Started still begins a run for the key.
        {"[20:00:00] ## Night loop started: until 21:00\n"
         "[20:00:01] Step 1: starting (HEAD aaa1)\n"
         "[21:00:00] ## Night loop started: until 6:00\n"
         "[21:00:01] Step 1: starting (HEAD bbb2)\n",
         3, "bbb2", "[21:00:00] ## Night loop started: until 6:00|bbb2"},
        // So does the marker in the assistant's own output, trimmed and without its "\r".
        {"[20:00:00] ## Night loop started: until 21:00\n"
         "[20:00:01] Step 1: starting (HEAD aaa1)\n"
         "  quoting x] ## Night loop started \r\n"
         "[20:10:00] Step 2: starting (HEAD ccc3)",
         3, "ccc3", "quoting x] ## Night loop started|ccc3"},
        // A Started line is a marker line too.
        {"x] ## Night loop started\n"
         "[20:00:00] Step 1: starting (HEAD eee5)\n"
         "[20:00:00] ## Night loop started: until 21:00, at most 3\n"
         "[20:00:01] Step 1: starting (HEAD dd4)\n",
         2, "dd4", "[20:00:00] ## Night loop started: until 21:00, at most 3|dd4"},
        // Without any marker the head stays unknown however many steps name one.
        {"[20:00:01] Step 1: starting (HEAD aaa1)\n", 1, std::nullopt, "40 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(parse_nohup(c.log, now).size(), c.events);
        EXPECT_EQ(run_start_head(c.log), c.head);
        EXPECT_EQ(run_key(c.log), c.key);
    }
}

} // namespace
} // namespace pilloscope
