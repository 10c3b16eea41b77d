/*
 * Tests how long a page waits before it is loaded again after it stops, and the one log line that
 * reports the stop.
 */
#include <gtest/gtest.h>

#include "pilloscope/platform/page_revival.hpp"

namespace pilloscope::platform {
namespace {

using std::chrono::seconds;

TEST(RevivalPause, DoublesFromOneSecondAndStaysAtAMinute) {
    struct Case {
        unsigned ends;
        seconds pause;
    };
    // The pause is 2^(ends-1) seconds: 0 and 1 ends both give 1 s, 4 gives 8 s, 6 gives 32 s. At 7
    // the value would be 64 s, so it stays at 60. The largest unsigned count checks that the cap
    // holds without overflow.
    const Case cases[] = {{0, seconds(1)},   {1, seconds(1)},   {2, seconds(2)},  {3, seconds(4)},
                          {4, seconds(8)},   {6, seconds(32)},  {7, seconds(60)}, {8, seconds(60)},
                          {64, seconds(60)}, {~0u, seconds(60)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ends);
        EXPECT_EQ(revival_pause(c.ends), c.pause);
    }
}

TEST(PageEndedLine, NamesThePageTheReasonAndThePause) {
    EXPECT_EQ(page_ended_line("index.html", "its web process crashed", seconds(4)),
              "Pilloscope: the page index.html stopped (its web process crashed); it is loaded "
              "again in 4 s.");
}

} // namespace
} // namespace pilloscope::platform
