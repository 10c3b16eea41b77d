/*
 * Tests swap_in with injected exchange and rename operations, and flush_tree with an injected
 * fsync. Each swap case sets what the exchange returns and which rename fails, then compares
 * snapshots of the trees. On success, root holds the arriving tree and the returned path holds the
 * old one; on failure nothing has moved, unless putting the old tree back also failed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <pilloscope/updater/folder_swap.hpp>

#include <pilloscope/test_support/temp_home.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

TEST(FolderSwap, ExchangesInOneStepAndFallsBackOnlyWhereThatIsUnsupported) {
    struct Case {
        const char* what;
        std::errc exchange; // {} for an exchange that works
        int failing_rename; // counted from 1; 0 for none
        bool restore_fails;
        std::string error; // empty for success; matched as a prefix
        bool previous_aside;
    };
    // Only invalid_argument and function_not_supported lead to the two-rename fallback;
    // permission_denied is reported without any rename being tried.
    const Case cases[] = {
        {"exchange", {}, 0, false, "", false},
        {"exchange unsupported by the file system", std::errc::invalid_argument, 0, false, "",
         true},
        {"exchange unknown to the kernel", std::errc::function_not_supported, 0, false, "", true},
        {"exchange refused for permission: no fallback", std::errc::permission_denied, 0, false,
         "Failed to move the new app into place: Permission denied", false},
        {"fallback: moving the previous tree aside fails", std::errc::invalid_argument, 1, false,
         "Failed to move the new app into place: ", false},
        {"fallback: moving the new tree in fails", std::errc::invalid_argument, 2, false,
         "Failed to move the new app into place: ", false},
        {"fallback: moving in and putting back fail", std::errc::invalid_argument, 2, true,
         "failed to install the update and to restore the previous app, which was left at ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder scratch;
        const fs::path root = scratch.path() / "pilloscope";
        const fs::path new_tree = scratch.path() / "unpack/new/tree";
        const fs::path aside = scratch.path() / "unpack/previous";
        test_support::write_installed_tree(root, "0.1.5");
        test_support::write_installed_tree(new_tree, "0.2.0");
        const auto before = test_support::snapshot(root);
        const auto arriving = test_support::snapshot(new_tree);
        int renames = 0;
        bool exchanged = false;
        SwapOps ops;
        // Setting exchanged shows that the one-step exchange is tried first in every case.
        ops.exchange = [&](const fs::path& a, const fs::path& b) {
            exchanged = true;
            return c.exchange == std::errc{} ? system_exchange(a, b)
                                             : std::make_error_code(c.exchange);
        };
        ops.rename = [&](const fs::path& from, const fs::path& to) {
            ++renames;
            // Rename 1 moves the previous tree aside, rename 2 moves the new tree in, and rename 3
            // puts the previous tree back; restore_fails breaks the third.
            if (renames == c.failing_rename || (c.restore_fails && renames == 3)) {
                return std::make_error_code(std::errc::io_error);
            }
            return system_rename(from, to);
        };
        auto previous = swap_in(root, new_tree, aside, ops);
        EXPECT_TRUE(exchanged);
        // An exchange leaves the old tree at the new tree's path, while the fallback leaves it at
        // aside.
        const fs::path expected_previous = c.previous_aside ? aside : new_tree;
        if (c.error.empty()) {
            ASSERT_TRUE(previous) << previous.error();
            EXPECT_EQ(*previous, expected_previous);
            EXPECT_EQ(test_support::snapshot(root), arriving);
            EXPECT_EQ(test_support::snapshot(*previous), before);
            // A working exchange uses no renames, and the fallback uses exactly two.
            EXPECT_EQ(renames, c.exchange == std::errc{} ? 0 : 2);
            continue;
        }
        ASSERT_FALSE(previous);
        EXPECT_TRUE(previous.error().starts_with(c.error)) << previous.error();
        if (c.restore_fails) {
            // When putting the tree back fails, the message ends with the aside path, where the
            // previous tree is found intact.
            EXPECT_EQ(previous.error(), c.error + aside.string());
            EXPECT_EQ(test_support::snapshot(aside), before);
        } else {
            EXPECT_EQ(test_support::snapshot(root), before) << "the previous tree stays in place";
            EXPECT_EQ(test_support::snapshot(new_tree), arriving);
        }
        if (c.exchange == std::errc::permission_denied) {
            EXPECT_EQ(renames, 0);
        }
    }
}

TEST(FolderSwap, FlushReachesEveryFileAndFailsForAMissingTree) {
    test_support::TempFolder scratch;
    const fs::path tree = scratch.path() / "tree";
    test_support::write_installed_tree(tree, "0.2.0");
    fs::create_symlink("version.txt", tree / "share/link");
    std::set<fs::path> synced;
    // Records which path each flushed descriptor refers to by reading its /proc/self/fd link, then
    // performs the real fsync.
    const auto watch = [&](int fd) {
        synced.insert(fs::read_symlink("/proc/self/fd/" + std::to_string(fd)));
        return ::fsync(fd);
    };
    // flush_tree returns an error_code that is false on success.
    EXPECT_FALSE(flush_tree(tree, watch));
    // Every file and folder, the tree and the folder that holds its name; links are not opened.
    std::set<fs::path> expected{tree, scratch.path()};
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_symlink()) {
            expected.insert(entry.path());
        }
    }
    EXPECT_EQ(synced, expected);
    // The count is seven: the tree, the folder that holds it, and five non-link entries. This pins
    // the fixture's layout.
    EXPECT_EQ(expected.size(), 7u);

    const auto failing = [](int) {
        errno = EIO;
        return -1;
    };
    // The errno set by the failing fsync comes back as the error code.
    EXPECT_EQ(flush_tree(tree, failing), std::make_error_code(std::errc::io_error));
    // A missing tree is an error even with the default flush.
    EXPECT_TRUE(flush_tree(scratch.path() / "gone"));
}

} // namespace
} // namespace pilloscope::updating
