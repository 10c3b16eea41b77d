/*
 * Checks the generated asset table against the pages on disk, and checks AssetTable's lookup rules
 * on hand-made Brotli streams. expected_files rebuilds the set of keys the build should embed,
 * compress makes streams for the direct AssetTable tests, and the tests cover byte-for-byte
 * contents, exact-path matching, the script hash for the content-security policy, damaged streams
 * and duplicate keys.
 */
#include "pilloscope/definition/asset_table.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <pilloscope/test_support/file_contents.hpp>

namespace pilloscope {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// Sizes the buffer to Brotli's worst case so one call always has room; size goes in as the
// capacity and comes back as the bytes written, and a failed compression counts as a test failure.
std::string compress(std::string_view bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The pages as the build sees them: every file under src/ but hidden ones, keyed by its
// path from there, with the path-morphing script from the npm package.
std::map<std::string, fs::path> expected_files() {
    std::map<std::string, fs::path> files;
    const fs::path root = PILLOSCOPE_PAGES_DIR;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto relative = fs::relative(entry.path(), root).generic_string();
        // A path is hidden if any part of it starts with a dot, e.g. ".gitignore" or
        // "assets/.cache/x"; the "/." search on the joined relative path catches the deeper parts.
        const bool hidden = relative.starts_with('.') || relative.find("/.") != std::string::npos;
        if (entry.is_regular_file() && !hidden) {
            files["/" + relative] = entry.path();
        }
    }
    // Added by hand because it does not come from the pages directory; the map keeps its keys
    // sorted, which the order check below relies on.
    files["/assets/flubber.min.js"] = PILLOSCOPE_FLUBBER_FILE;
    return files;
}

TEST(EmbeddedAssets, HoldEveryPageByteForByte) {
    const auto table = embedded_assets();
    const auto files = expected_files();
    std::vector<std::string> paths;
    for (const auto& [key, file] : files) {
        SCOPED_TRACE(key);
        paths.push_back(key);
        const auto bytes = table.get(key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, read_file(file));
    }
    const auto stored = table.paths();
    // The table must list exactly these keys in the same sorted order, so an extra or a missing
    // asset fails here.
    EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.end()), paths);
}

TEST(EmbeddedAssets, HoldTheKnownFiles) {
    const auto table = embedded_assets();
    const auto flubber = table.get("/assets/flubber.min.js");
    ASSERT_TRUE(flubber.has_value());
    EXPECT_EQ(flubber->size(), 53509u);
    const auto icon = table.get("/assets/icon.png");
    ASSERT_TRUE(icon.has_value());
    EXPECT_TRUE(icon->starts_with("\x89PNG\r\n\x1a\n"));
    for (const char* page : {"/settings.html", "/dialog.html", "/about.html"}) {
        EXPECT_TRUE(table.get(page).has_value()) << page;
    }
}

TEST(EmbeddedAssets, MatchOnlyExactPaths) {
    const auto table = embedded_assets();
    // Lookups do no normalising: case, trailing or doubled slashes, queries, dot segments and bare
    // directory prefixes all miss.
    for (const char* path : {"", "/", "/nope.html", "about.html", "/About.html", "/about.html/",
                             "//about.html", "/about.html?x=1", "/assets", "/assets/",
                             "/assets/flubber.min.js.map", "/../src/about.html"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(table.get(path).has_value());
    }
}

TEST(EmbeddedAssets, CarryTheScriptHashOfTheMorphingScript) {
    const auto flubber = read_file(PILLOSCOPE_FLUBBER_FILE);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(flubber.data()),
                       flubber.size());
    char
        base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);

    const auto table = embedded_assets();
    const auto& hashes = table.content_hashes();
    // Only the morphing script is hashed, and into the list shared by all pages, not into any
    // per-page list.
    ASSERT_EQ(hashes.global.size(), 1u);
    EXPECT_EQ(hashes.global[0], "'sha256-" + std::string(base64) + "'");
    // The 8 characters of "'sha256-", 44 of base64 for the 32-byte digest and the closing quote
    // make 53.
    EXPECT_EQ(hashes.global[0].size(), 53u);
    EXPECT_TRUE(hashes.pages.empty());
}

TEST(AssetTable, DamagedStreamsCountAsMissing) {
    const std::string text(20000, 'x');
    const std::string good = compress(text + "tail");
    std::string flipped = good;
    // Flips bits of one byte in the middle; the other variants drop the last byte, add bytes after
    // the stream, are not Brotli at all, or are empty.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x5a);
    const std::string truncated = good.substr(0, good.size() - 1);
    const std::string trailing = good + "junk";
    const std::string garbage = "\xff\xff\xff\xff not brotli at all";
    const std::string empty;

    const AssetTable table({{"/good", good},
                            {"/flipped", flipped},
                            {"/truncated", truncated},
                            {"/trailing", trailing},
                            {"/garbage", garbage},
                            {"/empty", empty}});
    EXPECT_EQ(table.get("/good"), text + "tail");
    // Every damaged form reads as absent, not as partial data.
    for (const char* path : {"/flipped", "/truncated", "/trailing", "/garbage", "/empty"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(table.get(path).has_value());
    }
    // A damaged entry does not spoil the lookups that follow.
    EXPECT_EQ(table.get("/good"), text + "tail");
}

TEST(AssetTable, KeepsTheFirstOfTwoEntriesWithOnePath) {
    const std::string first = compress("first");
    const std::string second = compress("second");
    // Of the two "/b" entries the one given first wins, and paths() lists each key once, in sorted
    // order whatever the input order.
    const AssetTable table({{"/b", second}, {"/a", first}, {"/b", first}});
    EXPECT_EQ(table.get("/b"), "second");
    EXPECT_EQ(table.paths(), (std::vector<std::string_view>{"/a", "/b"}));
}

} // namespace
} // namespace pilloscope
