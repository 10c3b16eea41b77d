/*
 * Tests IconFolder, which creates a "tray-" folder under a parent that only its owner can open,
 * and removes the folder and its contents when the last owning object goes away. Moving the object
 * keeps the path. remove_stale_icon_folders clears "tray-" folders left by copies that are gone,
 * judged by whether the folder's lock file is held. Everything else in the parent is kept, and
 * symbolic links are not followed.
 */
#include <pilloscope/platform/icon_folder.hpp>

#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::platform {
namespace {

// directory_iterator gives no set order, so names are sorted before they are compared.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IconFolder, IsMadePrivateAndRemovedWithEverythingInIt) {
    test_support::TempFolder temp;
    std::filesystem::path path;
    {
        // The inner block ends the folder's lifetime, so the checks after it see what destruction
        // removed.
        auto folder = IconFolder::create(temp.path());
        ASSERT_TRUE(folder) << folder.error();
        path = folder->path();
        EXPECT_TRUE(path.filename().string().starts_with("tray-"));
        // Exactly owner read, write and execute (0700), with nothing for group or others.
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_all);
        test_support::write_file(path / "loops-0123.png", "png");
        // After the move the moved-to object owns the path; leaving the block must still remove
        // the folder exactly once.
        IconFolder moved = std::move(*folder);
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The parent is empty afterwards, so neither a lock file nor the png outlives the folder.
    EXPECT_TRUE(names_in(temp.path()).empty());

    // A parent that does not exist makes create fail with a message, not throw.
    auto failed = IconFolder::create(temp.path() / "missing");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("cannot make a folder for the tray icons"), std::string::npos);
}

// A crashed copy leaves its folder with a lock nobody holds; a running copy's folder stays.
TEST(IconFolder, StaleFoldersGoAndEverythingElseStays) {
    test_support::TempFolder temp;
    const auto& parent = temp.path();
    auto live = IconFolder::create(parent);
    ASSERT_TRUE(live);
    test_support::write_file(live->path() / "icon.png", "png");

    // tray-crashed has an unheld lock and tray-nolock has no lock; both are expected to go.
    // tray-file is not a folder, "other" lacks the prefix, and tray-link is a link: all three
    // stay.
    test_support::write_file(parent / "tray-crashed" / "lock", "");
    test_support::write_file(parent / "tray-crashed" / "loops-1.png", "png");
    test_support::write_file(parent / "tray-nolock" / "loops-2.png", "png");
    test_support::write_file(parent / "tray-file", "not a folder");
    test_support::write_file(parent / "other" / "lock", "");
    test_support::write_file(parent / "dev.pilloscope.pilloscope.lock", "");
    test_support::write_file(parent / "kept" / "keep.txt", "mine");
    std::filesystem::create_directory_symlink(parent / "kept", parent / "tray-link");
    // A lock taken through another open file counts as another copy holding it.
    test_support::write_file(parent / "tray-held" / "lock", "");
    // flock locks are held per open file description, so this lock, taken on a separate open of
    // the file, conflicts with any attempt the remover makes and marks tray-held as in use.
    UniqueFd held(::open((parent / "tray-held" / "lock").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    remove_stale_icon_folders(parent);
    auto remaining = names_in(parent);
    std::vector<std::string> expected = {"dev.pilloscope.pilloscope.lock",
                                         "kept",
                                         "other",
                                         live->path().filename().string(),
                                         "tray-file",
                                         "tray-held",
                                         "tray-link"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(remaining, expected);
    EXPECT_TRUE(std::filesystem::exists(live->path() / "icon.png"));
    EXPECT_TRUE(std::filesystem::exists(parent / "kept" / "keep.txt")) << "links not followed";

    // A missing parent is expected to be passed over quietly.
    remove_stale_icon_folders(parent / "missing");
}

} // namespace
} // namespace pilloscope::platform
