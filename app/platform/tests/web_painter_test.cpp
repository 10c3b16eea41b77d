/*
 * Checks reserve_web_painter and paint_web_on_cpu through the WEBKIT_SKIA_ENABLE_CPU_RENDERING
 * variable, saving and restoring the process's own value around the cases.
 */
#include "pilloscope/platform/web_painter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pilloscope::platform {
namespace {

// Reads the variable, keeping unset (nullopt) apart from set-but-empty.
std::optional<std::string> painter() {
    const char* value = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(WebPainter, ThePlaceIsTakenAtStartAndTheUsersChoiceIsKept) {
    struct Case {
        std::optional<std::string> user;
        std::optional<std::string> reserved;
        std::optional<std::string> on_cpu;
    };
    const std::optional<std::string> old = painter();
    // With the variable unset, reserving writes "0" and the CPU switch turns it to "1". A value
    // the user set, even empty, stays as it was after both calls.
    for (const auto& c : {Case{std::nullopt, "0", "1"}, Case{"0", "0", "0"}, Case{"1", "1", "1"},
                          Case{"", "", ""}}) {
        SCOPED_TRACE(c.user.value_or("(unset)"));
        if (c.user) {
            ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.user->c_str(), 1);
        } else {
            ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
        }
        reserve_web_painter();
        EXPECT_EQ(painter(), c.reserved);
        paint_web_on_cpu();
        EXPECT_EQ(painter(), c.on_cpu);
    }
    // Puts back the value found before the test, so that later tests in the process see it
    // unchanged.
    if (old) {
        ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", old->c_str(), 1);
    } else {
        ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    }
}

} // namespace
} // namespace pilloscope::platform
