/*
 * Tests unpack_tar_gz, which extracts a .tar.gz held in memory into a folder. Each test builds an
 * archive with make_tar_gz, unpacks it into a fresh TempFolder, and checks either what lands on
 * disk or the refusal text. Refusals must name the offending entry and leave nothing beside the
 * target. Links are judged by where they resolve, following other links, with at most 40 followed.
 * Total size and entry count are bounded by UnpackLimits, and modes are checked under several
 * umasks set with UmaskOverride for the span of the unpack only.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <pilloscope/updater/safe_unpack.hpp>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>
#include <pilloscope/test_support/umask_override.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;
using test_support::EntryKind;
using test_support::TarEntry;

// Creates the target folder, then hands the string's bytes to unpack_tar_gz as an unsigned byte
// span. Limits left out are UnpackLimits' defaults, which the size test calls the shipped limits.
std::expected<void, std::string> unpack(const std::string& bytes, const fs::path& target,
                                        const UnpackLimits& limits = {}) {
    fs::create_directories(target);
    return unpack_tar_gz({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                         target, limits);
}

// Modes in octal, as a failure should show them.
std::string octal(unsigned mode) {
    std::ostringstream text;
    text << std::oct << mode;
    return text.str();
}

// symlink_status reads a link's own mode rather than its target's, and the mode is printed in
// octal, so a mismatch reads as 750 against 755.
std::string mode_of(const fs::path& path) {
    return octal(static_cast<unsigned>(fs::symlink_status(path).permissions()));
}

TEST(SafeUnpack, KeepsFilesFoldersLinksAndModes) {
    test_support::TempFolder scratch;
    auto entries = test_support::installed_tree_entries("tree", "0.2.0");
    // The hard link names its target by its full path in the archive, while each symlink's text is
    // relative to its own folder. Both the sibling link and the one that climbs to ../bin stay
    // inside tree, so all of these are accepted.
    entries.push_back({"tree/share/link", EntryKind::symlink, "version.txt"});
    entries.push_back({"tree/share/up", EntryKind::symlink, "../bin/pilloscope"});
    entries.push_back({"tree/share/hard", EntryKind::hardlink, "tree/share/version.txt"});
    // The tree itself is inside it.
    entries.push_back({"tree/share/top", EntryKind::symlink, ".."});
    const fs::path target = scratch.path() / "out";
    {
        // A umask under which the archive's 0755 would show whether it was kept or masked.
        const test_support::UmaskOverride umask(027);
        ASSERT_TRUE(unpack(test_support::make_tar_gz(entries), target));
    }

    EXPECT_EQ(test_support::read_file(target / "tree/bin/pilloscope"), "#!/bin/sh\necho 0.2.0\n");
    // The archive gives 0755, and under umask 027 that becomes 0750, which shows the umask was
    // applied rather than the archive's mode copied.
    EXPECT_EQ(mode_of(target / "tree/bin/pilloscope"), "750");
    EXPECT_EQ(fs::read_symlink(target / "tree/share/link"), "version.txt");
    EXPECT_EQ(test_support::read_file(target / "tree/share/hard"), "0.2.0\n");
}

TEST(SafeUnpack, ModesAreMaskedNeverGroupOrWorldWritableAndAlwaysTheOwners) {
    struct Row {
        TarEntry entry;
        unsigned under_022, under_002, under_027;
    };
    // Each row gives the mode an entry must have under three umasks. 0777 under 002 would leave
    // 0775, but 0755 is expected, so group and world write are removed whatever the umask. 0000
    // becomes 0600 and folder 0500 becomes 0700, so the owner can always read and write. 0711
    // keeps its execute bits, minus what the umask takes.
    const Row rows[] = {
        {{"Top/", EntryKind::folder, "", 0555}, 0755, 0755, 0750},
        {{"Top/bin/", EntryKind::folder, "", 0777}, 0755, 0755, 0750},
        {{"Top/bin/pilloscope", EntryKind::file, "#!/bin/sh\n", 0777}, 0755, 0755, 0750},
        {{"Top/.pilloscope-folder", EntryKind::file, "installed\n", 0666}, 0644, 0644, 0640},
        {{"Top/locked/", EntryKind::folder, "", 0500}, 0700, 0700, 0700},
        {{"Top/locked/file", EntryKind::file, "x", 0444}, 0644, 0644, 0640},
        {{"Top/secret", EntryKind::file, "x", 0000}, 0600, 0600, 0600},
        {{"Top/tool", EntryKind::file, "x", 0711}, 0711, 0711, 0710},
        // A folder that no entry names, made on the way to this file.
        {{"Top/implied/file", EntryKind::file, "x", 0664}, 0644, 0644, 0640},
    };
    std::vector<TarEntry> entries;
    for (const auto& row : rows) {
        entries.push_back(row.entry);
    }
    const std::string archive = test_support::make_tar_gz(entries);
    // One archive is unpacked three times, each into its own scratch folder, and the umask is
    // restored before the modes are read.
    for (const unsigned mask : {022u, 002u, 027u}) {
        SCOPED_TRACE(mask);
        test_support::TempFolder scratch;
        const fs::path target = scratch.path() / "out";
        {
            const test_support::UmaskOverride umask(mask);
            ASSERT_TRUE(unpack(archive, target));
        }
        for (const auto& row : rows) {
            SCOPED_TRACE(row.entry.path);
            const unsigned expected = mask == 022   ? row.under_022
                                      : mask == 002 ? row.under_002
                                                    : row.under_027;
            EXPECT_EQ(mode_of(target / row.entry.path), octal(expected));
        }
        // Top/implied comes from no entry, yet its mode follows the same rules: 0750 under 027,
        // and 0755 under both 022 and 002.
        EXPECT_EQ(mode_of(target / "Top/implied"), octal(mask == 027 ? 0750 : 0755));
    }
}

TEST(SafeUnpack, RefusesEntriesThatLeaveTheTree) {
    struct Case {
        const char* what;
        TarEntry entry;
    };
    // Each case adds one bad entry to an otherwise valid tree, so the refusal can only come from
    // that entry. tree/up's ".." reaches the target folder itself, outside tree. A link at the top
    // level is refused even though its target names the tree. The last two cases are refused for
    // their mode bits, 04755 and 02755, not their place.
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
        test_support::TempFolder scratch;
        auto entries = test_support::installed_tree_entries("tree", "0.2.0");
        entries.push_back(c.entry);
        const fs::path target = scratch.path() / "out";
        auto result = unpack(test_support::make_tar_gz(entries), target);
        ASSERT_FALSE(result);
        // The refusal text must quote the entry's path; the failure message prints the whole text.
        EXPECT_NE(result.error().find(c.entry.path), std::string::npos) << result.error();
        // Nothing lands beside the target folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()),
                  1);
    }
    // The absolute-path case must not have written its file outside the scratch folder either.
    EXPECT_FALSE(fs::exists("/tmp/pilloscope-evil"));
}

TEST(SafeUnpack, RefusesLinksThatLeaveTheTreeThroughOtherLinks) {
    // Each link alone stays inside the tree by its text; followed one after the other they
    // climb out.
    test_support::TempFolder scratch;
    auto entries = test_support::installed_tree_entries("tree", "0.2.0");
    entries.push_back({"tree/share/up", EntryKind::symlink, ".."});
    // up resolves to tree, so out (up/..) resolves to the folder that holds tree. Only by
    // following up before judging out is this found.
    entries.push_back({"tree/share/out", EntryKind::symlink, "up/.."});
    auto result = unpack(test_support::make_tar_gz(entries), scratch.path() / "out");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("tree/share/out"), std::string::npos) << result.error();
}

TEST(SafeUnpack, LinksResolveAsInTheProgramsFolderWhateverTheTopIsNamed) {
    struct Case {
        const char* what;
        std::vector<TarEntry> links;
        std::string refused; // the link named in the refusal; empty when accepted
    };
    // Links must not pass through the folder that holds Top, even to come back in. Traced: Top/y
    // is x/../Top/secret, x is Top, and Top/.. is the outer folder, so y is refused although
    // Top/secret exists. In the accepted chain, via is top/share/./a; top is Top, a leads to b, b
    // to ../bin/c, and c to pilloscope. A dangling step such as missing/.. is accepted when the
    // rest stays inside.
    const Case cases[] = {
        {"back in through the top folder's name",
         {{"Top/x", EntryKind::symlink, "."}, {"Top/y", EntryKind::symlink, "x/../Top/secret"}},
         "Top/y leads out of its folder"},
        {"out and back in by text alone",
         {{"Top/share/z", EntryKind::symlink, "../../Top/secret"}},
         "Top/share/z leads out"},
        {"through a link that points at the top folder",
         {{"Top/share/top", EntryKind::symlink, ".."},
          {"Top/bin/out", EntryKind::symlink, "../share/top/../x"}},
         "Top/bin/out leads out of its folder"},
        {"a loop",
         {{"Top/a", EntryKind::symlink, "b"}, {"Top/b", EntryKind::symlink, "a"}},
         "leads through more than 40 links"},
        {"a chain that stays inside",
         {{"Top/share/a", EntryKind::symlink, "b"},
          {"Top/share/b", EntryKind::symlink, "../bin/c"},
          {"Top/bin/c", EntryKind::symlink, "pilloscope"},
          {"Top/share/top", EntryKind::symlink, ".."},
          {"Top/share/via", EntryKind::symlink, "top/share/./a"},
          {"Top/share/dangling", EntryKind::symlink, "missing/../version.txt"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder scratch;
        auto entries = test_support::installed_tree_entries("Top", "0.2.0");
        entries.push_back({"Top/secret", EntryKind::file, "inside"});
        entries.insert(entries.end(), c.links.begin(), c.links.end());
        const fs::path target = scratch.path() / "out";
        auto result = unpack(test_support::make_tar_gz(entries), target);
        if (c.refused.empty()) {
            EXPECT_TRUE(result) << result.error();
            // Reading through via follows the whole accepted chain to Top/bin/pilloscope.
            EXPECT_EQ(test_support::read_file(target / "Top/share/via"), "#!/bin/sh\necho 0.2.0\n");
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().find(c.refused), std::string::npos) << result.error();
        }
    }
}

// Concatenates count copies of text; a count of zero or less gives an empty string.
std::string repeated(std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

TEST(SafeUnpack, LongTargetsAndLongChainsResolveInOnePass) {
    // Targets near the kernel's 4 KiB bound, many links each, and a chain that uses the whole
    // allowance of followed links from each of thousands of links: a walk that rebuilt every
    // path from the top, or walked the chain again for each link that leads into it, took
    // minutes here.
    constexpr int chain = 40; // the links one link may follow
    std::vector<TarEntry> base = test_support::installed_tree_entries("Top", "0.2.0");
    base.push_back({"Top/chain/d", EntryKind::folder, "", 0755});
    for (int i = 1; i <= chain; ++i) {
        // Each chain target is 800 copies of d/../ (4,000 characters) before the next name. Since
        // Top/chain/d is a real folder, each d/.. returns to Top/chain. c1 leads to c2 and so on,
        // and c40 ends at ../bin/pilloscope, inside Top.
        const std::string next = i < chain ? "c" + std::to_string(i + 1) : "../bin/pilloscope";
        base.push_back(
            {"Top/chain/c" + std::to_string(i), EntryKind::symlink, repeated("d/../", 800) + next});
    }
    std::vector<TarEntry> long_targets = base;
    // 1999 copies of x/ plus a final x give 3,999 characters and 2,000 names per target. No x
    // exists, and these links must still be accepted.
    for (int i = 0; i < 1000; ++i) {
        long_targets.push_back(
            {"Top/long/l" + std::to_string(i), EntryKind::symlink, repeated("x/", 1999) + "x"});
    }
    std::vector<TarEntry> into_the_chain = base;
    // Following an f link takes c1 through c40, 40 links, exactly the allowance, so all 5,000 are
    // accepted.
    for (int i = 0; i < 5000; ++i) {
        into_the_chain.push_back(
            {"Top/from/f" + std::to_string(i), EntryKind::symlink, "../chain/c1"});
    }
    // One link more in front of the chain is one too many, wherever the walk met the chain first.
    std::vector<TarEntry> one_too_many = into_the_chain;
    // Following over takes c0 and then c1 through c40, 41 links, so over is refused. c0 itself
    // follows only 40, which is why the refusal must name over.
    one_too_many.push_back({"Top/chain/c0", EntryKind::symlink, "c1"});
    one_too_many.push_back({"Top/from/over", EntryKind::symlink, "../chain/c0"});
    // A loop longer than the allowance: whichever link the check meets first, the walks that
    // wait on one another outnumber the links allowed.
    std::vector<TarEntry> long_loop = test_support::installed_tree_entries("Top", "0.2.0");
    // The target index wraps with (i + 1) % 60, so r59 points back at r0 and the 60 links form one
    // cycle.
    for (int i = 0; i < 60; ++i) {
        long_loop.push_back({"Top/loop/r" + std::to_string(i), EntryKind::symlink,
                             "r" + std::to_string((i + 1) % 60)});
    }

    struct Case {
        const char* what;
        const std::vector<TarEntry>& entries;
        std::string refused; // empty when accepted
    };
    const Case cases[] = {
        {"a thousand targets of 2,000 names", long_targets, ""},
        {"thousands of links into a chain of 40", into_the_chain, ""},
        {"one link more than the chain allows", one_too_many,
         "Top/from/over leads through more than 40 links"},
        {"a loop of 60 links", long_loop, "leads through more than 40 links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder scratch;
        const fs::path target = scratch.path() / "out";
        auto result = unpack(test_support::make_tar_gz(c.entries), target);
        if (c.refused.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().find(c.refused), std::string::npos) << result.error();
        }
    }
}

TEST(SafeUnpack, SizeAndEntriesAreBounded) {
    const auto entries = test_support::installed_tree_entries("Top", "0.2.0");
    const std::string archive = test_support::make_tar_gz(entries);
    // bytes counts only file contents, and the tree has 6 entries. So limits of exactly {bytes, 6}
    // must pass, and one less of either must fail.
    std::int64_t bytes = 0;
    for (const auto& entry : entries) {
        bytes +=
            static_cast<std::int64_t>(entry.kind == EntryKind::file ? entry.content.size() : 0);
    }
    // A header that declares a MiB, followed by only a quarter of it: the bound speaks before
    // the data is read, so neither the limit between them nor the cut is ever reached.
    std::string noise(std::size_t{1} << 20, '\0');
    // A fixed linear recurrence fills the MiB with the high byte of each state. The bytes are the
    // same on every run and gzip can barely shrink them, so the compressed archive still holds
    // about a MiB for the cut below.
    unsigned state = 1;
    for (auto& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    std::vector<TarEntry> huge = entries;
    huge.push_back({"Top/huge", EntryKind::file, noise});
    std::string declared_only = test_support::make_tar_gz(huge);
    // Cutting 786,432 bytes (three quarters of noise.size()) off the end still leaves the header
    // that declares 1,048,576 bytes, which exceeds the 524,288-byte limit of that case.
    declared_only.resize(declared_only.size() - noise.size() * 3 / 4);

    struct Case {
        const char* what;
        const std::string& archive;
        UnpackLimits limits;
        std::string error; // empty when it unpacks
    };
    // Error texts are compared whole, so the numbers in them must come straight from each case's
    // limits: 5 entries, bytes - 1, and 524288.
    const Case cases[] = {
        {"the shipped limits", archive, {}, ""},
        {"exactly at both limits", archive, {bytes, 6}, ""},
        {"one entry too many",
         archive,
         {bytes, 5},
         "the update archive holds more than 5 entries, far more than a release"},
        {"one byte too many",
         archive,
         {bytes - 1, 6},
         "the update archive unpacks to more than " + std::to_string(bytes - 1) +
             " bytes, far more than a release"},
        {"a declared size past the limit",
         declared_only,
         {std::int64_t{512} << 10, 100},
         "the update archive unpacks to more than 524288 bytes, far more than a release"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder scratch;
        auto result = unpack(c.archive, scratch.path() / "out", c.limits);
        if (c.error.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// Half an archive, text that is no archive, and no bytes at all must each fail. Only a non-empty
// text is required, not a fixed one.
TEST(SafeUnpack, BrokenArchivesFailWithTheReadersText) {
    const std::string good =
        test_support::make_tar_gz(test_support::installed_tree_entries("t", "1.0.0"));
    const std::string cases[] = {
        good.substr(0, good.size() / 2),
        "not an archive at all",
        std::string(),
    };
    for (const auto& bytes : cases) {
        test_support::TempFolder scratch;
        auto result = unpack(bytes, scratch.path() / "out");
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().empty());
    }
}

} // namespace
} // namespace pilloscope::updating
