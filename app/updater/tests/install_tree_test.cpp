/*
 * Tests where an installed program's tree is found, how unpack folders beside it are made and
 * cleared, and what an unpacked tree must hold. A tree counts only when it has bin/pilloscope and
 * the install marker at its own root. Leftover removal takes only this program's unpack folders
 * whose lock is no longer held.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <pilloscope/updater/install_tree.hpp>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

// Lists the file names directly inside a folder, for comparison with what is expected to remain.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(InstallTree, OnlyALaidOutTreeIsAProgramFolder) {
    test_support::TempFolder scratch;
    const fs::path root = scratch.path() / "lib/pilloscope";
    test_support::write_installed_tree(root, "0.1.5");
    // The program lives at bin/pilloscope inside the tree, so the root is found two levels up.
    auto found = installed_root(root / "bin/pilloscope");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, root);

    // The build tree's program: no bin/ folder and no marker.
    test_support::write_file(scratch.path() / "build/app/pilloscope", "x");
    auto build = installed_root(scratch.path() / "build/app/pilloscope");
    ASSERT_FALSE(build);
    EXPECT_NE(build.error().find("not in a program folder of its own"), std::string::npos);

    // The earlier layout marked the whole prefix (P/bin/pilloscope, P/.pilloscope-installed).
    const fs::path prefix = scratch.path() / "prefix";
    test_support::write_file(prefix / "bin/pilloscope", "x");
    test_support::write_file(prefix / ".pilloscope-installed", "installed\n");
    // A marker at the prefix does not make the prefix a program folder.
    EXPECT_FALSE(installed_root(prefix / "bin/pilloscope"));

    // Without the marker, even a fully laid-out tree is refused.
    fs::remove(root / install_marker);
    EXPECT_FALSE(installed_root(root / "bin/pilloscope"));
}

TEST(InstallTree, UnpackFoldersLieBesideTheTreeAndOnlyFreeOnesAreRemoved) {
    test_support::TempFolder scratch;
    const fs::path lib = scratch.path() / "lib";
    const fs::path root = lib / "pilloscope";
    test_support::write_installed_tree(root, "0.1.5");
    // What other programs keep beside it, some named much like ours.
    test_support::write_file(lib / "other/lib.so", "x");
    test_support::write_file(lib / ".other-update-123456/keep", "x");
    test_support::write_file(scratch.path() / "outside/keep", "x");
    // A symlink carrying this program's prefix must be left alone, and so must the folder it
    // points to.
    fs::create_directory_symlink(scratch.path() / "outside", lib / ".pilloscope-update-link");

    auto held = make_unpack_folder(root);
    auto left = make_unpack_folder(root);
    ASSERT_TRUE(held && left) << (held ? left.error() : held.error());
    EXPECT_EQ(held->path.parent_path(), lib);
    EXPECT_TRUE(held->path.filename().string().starts_with(".pilloscope-update-"));
    test_support::write_file(left->path / "new/tree/file", "x");
    // Dropping the lock makes this folder look abandoned, so the removal below may take it; held
    // keeps its lock and stays.
    left->lock.reset(); // an attempt that ended without cleaning up

    remove_update_leftovers(root);
    // Only left is gone: the other programs' folders, the look-alike link and the held folder all
    // remain.
    EXPECT_EQ(names_in(lib),
              (std::set<std::string>{"pilloscope", "other", ".other-update-123456",
                                     ".pilloscope-update-link", held->path.filename().string()}));
    EXPECT_TRUE(fs::exists(scratch.path() / "outside/keep"));
    EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.1.5\n");
}

TEST(InstallTree, UnpackedTreeMustHoldTheProgramAndMarker) {
    test_support::TempFolder scratch;
    test_support::write_installed_tree(scratch.path() / "one/tree", "0.2.0");
    // The folder passed in holds the tree one level down.
    EXPECT_TRUE(unpacked_tree(scratch.path() / "one"));

    test_support::write_installed_tree(scratch.path() / "two/a", "0.2.0");
    test_support::write_installed_tree(scratch.path() / "two/b", "0.2.0");
    // Two trees in one folder are refused.
    EXPECT_FALSE(unpacked_tree(scratch.path() / "two"));

    test_support::write_installed_tree(scratch.path() / "three/tree", "0.2.0");
    // A program without execute bits is refused.
    fs::permissions(scratch.path() / "three/tree/bin/pilloscope", fs::perms(0644));
    EXPECT_FALSE(unpacked_tree(scratch.path() / "three"));
}

} // namespace
} // namespace pilloscope::updating
