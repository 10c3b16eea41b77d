/*
 * Checks run_program and start_program: capturing stdout and stderr without a shell, large output
 * on both streams at once, environment and working-folder options, a child killed by a signal,
 * programs that cannot be started, and reaping a child whose reaper thread could not be created.
 */
#include "pilloscope/base/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope {
namespace {

// "$HOME;*" becomes $0 of the inner sh and is printed unchanged by printf, so the argument was
// never expanded.
TEST(Process, CapturesBothStreamsWithoutAShell) {
    // The argument would be expanded by a shell; here it reaches the program as written.
    const auto r = run_program({"sh", "-c", "printf \"$0\"; echo err >&2", "$HOME;*"});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->succeeded());
    EXPECT_EQ(r->out, "$HOME;*");
    EXPECT_EQ(r->err, "err\n");
}

// 3 MB on each stream is more than a pipe buffer holds, so both streams must be drained together.
// Otherwise the child blocks on one pipe while the parent waits on the other. The exit code 3 is
// still reported.
TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
    const auto r = run_program(
        {"sh", "-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 3"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 3);
    EXPECT_EQ(r->out.size(), 3000000u);
    EXPECT_EQ(r->err.size(), 3000000u);
}

// The listed variables and the working folder reach the child. cat ends at once with no output, so
// the child's stdin is empty.
TEST(Process, EnvironmentOverridesStdinAndFailures) {
    ProcessOptions options;
    options.environment = {{"TZ", "UTC"}, {"PILLOSCOPE_PROBE", "x y"}};
    options.working_folder = "/";
    const auto r = run_program({"sh", "-c", "echo \"$TZ|$PILLOSCOPE_PROBE|$(pwd)\"; cat"}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "UTC|x y|/\n");

    // A child killed by a signal has no exit status.
    const auto killed = run_program({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed);
    EXPECT_FALSE(killed->exit_status.has_value());

    // An unknown program and an empty argument list both fail in run_program and in start_program.
    EXPECT_FALSE(run_program({"pilloscope-no-such-program"}));
    EXPECT_FALSE(run_program({}));
    EXPECT_TRUE(start_program({"true"}));
    EXPECT_FALSE(start_program({"pilloscope-no-such-program"}));
}

// The children of this process that have ended but not been reaped, by their program's name.
std::vector<pid_t> zombies_named(std::string_view name) {
    std::vector<pid_t> found;
    std::error_code error;
    // Only the numeric /proc entries are processes; any folder that cannot be read is skipped
    // through error.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name_of_entry = entry.path().filename().string();
        if (name_of_entry.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = test_support::read_file(entry.path() / "stat");
        // The program name sits in parentheses and may itself contain ')', so the last ')' is
        // used. The state and the parent's pid follow after ") ".
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (stat.substr(open + 1, close - open - 1) == name && state == 'Z' &&
            parent == ::getpid()) {
            found.push_back(std::stoi(stat.substr(0, open)));
        }
    }
    return found;
}

// The reaper starter is replaced by one that throws EAGAIN, so no reaper thread can be created.
// The symlink gives the child a distinctive name to look for in /proc. The previous starter is put
// back at once.
TEST(Process, AChildWithoutAReaperThreadStillStartsAndIsReapedLater) {
    const test_support::TempFolder folder("reap");
    const auto probe = folder.path() / "reap-probe";
    std::filesystem::create_symlink("/bin/true", probe);

    auto before = replace_reaper_starter([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    const auto started = start_program({probe.string()});
    (void)replace_reaper_starter(std::move(before));
    ASSERT_TRUE(started);

    std::vector<pid_t> zombies;
    // Polls for up to 1000 × 10 ms until the ended child shows up as a zombie.
    for (int tries = 0; tries < 1000 && zombies.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        zombies = zombies_named("reap-probe");
    }
    ASSERT_EQ(zombies.size(), 1u) << "the child ran and ended unreaped";

    // A later run_program reaps the zombie left behind, so its /proc entry is gone.
    EXPECT_TRUE(run_program({"true"}));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(zombies[0])));
}

} // namespace
} // namespace pilloscope
