#include "pilloscope/base/process.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

TEST(Process, CapturesBothStreamsWithoutAShell) {
    // The argument would be expanded by a shell; here it reaches the program as written.
    const auto r = run_program({"sh", "-c", "printf \"$0\"; echo err >&2", "$HOME;*"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->succeeded());
    EXPECT_EQ(r->out, "$HOME;*");
    EXPECT_EQ(r->err, "err\n");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
    const auto r = run_program(
        {"sh", "-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 3"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 3);
    EXPECT_EQ(r->out.size(), 3000000u);
    EXPECT_EQ(r->err.size(), 3000000u);
}

TEST(Process, EnvironmentOverridesStdinAndFailures) {
    ProcessOptions options;
    options.environment = {{"TZ", "UTC"}, {"PILLOSCOPE_PROBE", "x y"}};
    options.working_folder = "/";
    const auto r = run_program({"sh", "-c", "echo \"$TZ|$PILLOSCOPE_PROBE|$(pwd)\"; cat"}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "UTC|x y|/\n");

    const auto killed = run_program({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->exit_status.has_value());

    EXPECT_FALSE(run_program({"pilloscope-no-such-program"}));
    EXPECT_FALSE(run_program({}));
    EXPECT_TRUE(start_program({"true"}));
    EXPECT_FALSE(start_program({"pilloscope-no-such-program"}));
}

} // namespace
} // namespace pilloscope
