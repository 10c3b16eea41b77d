#include <gtest/gtest.h>

#include <filesystem>

#include <pilloscope/updater/safe_unpack.hpp>

#include <pilloscope/test_support/temp_home.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;
using testing::EntryKind;
using testing::TarEntry;

std::expected<void, std::string> unpack(const std::string& bytes, const fs::path& target) {
    fs::create_directories(target);
    return unpack_tar_gz({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                         target);
}

TEST(SafeUnpack, KeepsFilesFoldersLinksAndModes) {
    testing::TempFolder scratch;
    auto entries = testing::installed_tree_entries("tree", "0.2.0");
    entries.push_back({"tree/share/link", EntryKind::symlink, "version.txt"});
    entries.push_back({"tree/share/up", EntryKind::symlink, "../bin/pilloscope"});
    entries.push_back({"tree/share/hard", EntryKind::hardlink, "tree/share/version.txt"});
    // The tree itself is inside it.
    entries.push_back({"tree/share/top", EntryKind::symlink, ".."});
    const fs::path target = scratch.path() / "out";
    ASSERT_TRUE(unpack(testing::make_tar_gz(entries), target));

    EXPECT_EQ(testing::read_bytes(target / "tree/bin/pilloscope"), "#!/bin/sh\necho 0.2.0\n");
    EXPECT_EQ(fs::status(target / "tree/bin/pilloscope").permissions() & fs::perms::all,
              fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(target / "tree/share/link"), "version.txt");
    EXPECT_EQ(testing::read_bytes(target / "tree/share/hard"), "0.2.0\n");
}

TEST(SafeUnpack, RefusesEntriesThatLeaveTheTree) {
    struct Case {
        const char* what;
        TarEntry entry;
    };
    const Case cases[] = {
        {"absolute path", {"/tmp/pilloscope-evil", EntryKind::file, "x"}},
        {"dot-dot", {"tree/../../evil", EntryKind::file, "x"}},
        {"dot-dot inside", {"tree/a/../b", EntryKind::file, "x"}},
        {"absolute symlink", {"tree/link", EntryKind::symlink, "/etc"}},
        {"escaping symlink", {"tree/link", EntryKind::symlink, "../../outside"}},
        {"symlink to the folder that holds the tree", {"tree/up", EntryKind::symlink, ".."}},
        {"symlink into a sibling of the tree", {"tree/side", EntryKind::symlink, "../other/x"}},
        {"top-level symlink", {"link", EntryKind::symlink, "tree"}},
        {"escaping hard link", {"tree/hard", EntryKind::hardlink, "../outside"}},
        {"fifo", {"tree/fifo", EntryKind::fifo, ""}},
        {"set-user-id", {"tree/bin/tool", EntryKind::file, "x", 04755}},
        {"set-group-id", {"tree/bin/tool", EntryKind::file, "x", 02755}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder scratch;
        auto entries = testing::installed_tree_entries("tree", "0.2.0");
        entries.push_back(c.entry);
        const fs::path target = scratch.path() / "out";
        auto result = unpack(testing::make_tar_gz(entries), target);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.entry.path), std::string::npos) << result.error();
        // Nothing lands beside the target folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()),
                  1);
    }
    EXPECT_FALSE(fs::exists("/tmp/pilloscope-evil"));
}

TEST(SafeUnpack, RefusesLinksThatLeaveTheTreeThroughOtherLinks) {
    // Each link alone stays inside the tree by its text; followed one after the other they
    // climb out.
    testing::TempFolder scratch;
    auto entries = testing::installed_tree_entries("tree", "0.2.0");
    entries.push_back({"tree/share/up", EntryKind::symlink, ".."});
    entries.push_back({"tree/share/out", EntryKind::symlink, "up/.."});
    auto result = unpack(testing::make_tar_gz(entries), scratch.path() / "out");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("tree/share/out"), std::string::npos) << result.error();
}

TEST(SafeUnpack, BrokenArchivesFailWithTheReadersText) {
    const std::string good = testing::make_tar_gz(testing::installed_tree_entries("t", "1.0.0"));
    const std::string cases[] = {
        good.substr(0, good.size() / 2),
        "not an archive at all",
        std::string(),
    };
    for (const auto& bytes : cases) {
        testing::TempFolder scratch;
        auto result = unpack(bytes, scratch.path() / "out");
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().empty());
    }
}

} // namespace
} // namespace pilloscope::updating
