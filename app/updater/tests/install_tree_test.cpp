#include <gtest/gtest.h>

#include <filesystem>

#include <pilloscope/updater/install_tree.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

TEST(InstallTree, OnlyALaidOutTreeIsAnInstalledCopy) {
    testing::ScratchFolder scratch;
    const fs::path root = scratch.path() / "Pilloscope";
    testing::write_installed_tree(root, "0.1.5");
    auto found = installed_root(root / "bin/pilloscope");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, root);

    // The build tree's program: no bin/ folder and no marker.
    testing::write_bytes(scratch.path() / "build/app/pilloscope", "x");
    auto build = installed_root(scratch.path() / "build/app/pilloscope");
    ASSERT_FALSE(build);
    EXPECT_NE(build.error().find("not an installed copy"), std::string::npos);

    fs::remove(root / ".pilloscope-installed");
    EXPECT_FALSE(installed_root(root / "bin/pilloscope"));
}

TEST(InstallTree, UnpackFolderLiesOnTheTreesFileSystem) {
    testing::ScratchFolder scratch;
    const fs::path root = scratch.path() / "Pilloscope";
    testing::write_installed_tree(root, "0.1.5");
    auto folder = make_unpack_folder(root);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(fs::is_directory(*folder));
    fs::remove_all(*folder);

    auto missing = make_unpack_folder(scratch.path() / "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "temp directory is not on the same mount point as the app");
}

TEST(InstallTree, UnpackedTreeMustHoldTheProgramAndMarker) {
    testing::ScratchFolder scratch;
    testing::write_installed_tree(scratch.path() / "one/tree", "0.2.0");
    EXPECT_TRUE(unpacked_tree(scratch.path() / "one"));

    testing::write_installed_tree(scratch.path() / "two/a", "0.2.0");
    testing::write_installed_tree(scratch.path() / "two/b", "0.2.0");
    EXPECT_FALSE(unpacked_tree(scratch.path() / "two"));

    testing::write_installed_tree(scratch.path() / "three/tree", "0.2.0");
    fs::permissions(scratch.path() / "three/tree/bin/pilloscope", fs::perms(0644));
    EXPECT_FALSE(unpacked_tree(scratch.path() / "three"));
}

TEST(InstallTree, SwapRestoresThePreviousTreeOnFailure) {
    struct Case {
        const char* what;
        int fail_call; // which rename fails, counted from 1; 0 for none
        bool restore_fails;
        std::string error;
    };
    const Case cases[] = {
        {"success", 0, false, ""},
        {"moving the old tree aside", 1, false, "Failed to move the new app into place"},
        {"moving the new tree in", 2, false, "Failed to move the new app into place"},
        {"moving in and putting back", 2, true,
         "failed to install the update and to restore the previous app, which was left at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchFolder scratch;
        const fs::path root = scratch.path() / "Pilloscope";
        testing::write_installed_tree(root, "0.1.5");
        testing::write_installed_tree(scratch.path() / "new", "0.2.0");
        const auto before = testing::snapshot(root);
        int calls = 0;
        const Rename rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
            ++calls;
            if (calls == c.fail_call || (c.restore_fails && calls == 3)) {
                return std::make_error_code(std::errc::permission_denied);
            }
            return system_rename(from, to);
        };
        const fs::path backup = scratch.path() / "previous";
        auto result = swap_in(root, scratch.path() / "new", backup, rename);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(testing::read_bytes(root / "share/version.txt"), "0.2.0\n");
            EXPECT_EQ(testing::snapshot(backup), before);
        } else if (c.restore_fails) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error + backup.string());
            EXPECT_EQ(testing::snapshot(backup), before);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            EXPECT_EQ(testing::snapshot(root), before);
        }
    }
}

} // namespace
} // namespace pilloscope::updating
