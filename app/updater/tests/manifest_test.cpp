/*
 * Tests manifest parsing in its flat and per-platform forms, its exact error texts, its handling
 * of deep nesting, version order, platform choice, timestamp checks, and form encoding of query
 * strings.
 */
#include <gtest/gtest.h>

#include <pilloscope/updater/form_query.hpp>
#include <pilloscope/updater/manifest.hpp>

namespace pilloscope::updating {
namespace {

// Fails the test on an unparsable version but carries on with a default SemVer, so one bad entry
// does not stop the rest of the table.
SemVer version(std::string_view text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SemVer{});
}

TEST(Manifest, ReadsBothFormsAndStripsLeadingVs) {
    // "vv0.2.0" shows that every leading v is stripped, not only the first; the unknown extra
    // field is ignored.
    auto flat = parse_manifest(
        R"({"version":"vv0.2.0","notes":"Fixes","pub_date":"2026-01-02T03:04:05.5+01:00",)"
        R"("url":"https://x/a.tar.gz","signature":"c2ln","extra":1})");
    ASSERT_TRUE(flat) << flat.error();
    EXPECT_EQ(to_string(flat->version), "0.2.0");
    EXPECT_EQ(flat->notes, "Fixes");
    ASSERT_TRUE(flat->flat);
    EXPECT_EQ(flat->flat->url, "https://x/a.tar.gz");

    // The named form takes its version from name and its archives from platforms. A non-string
    // top-level url beside platforms does not fail the parse, and notes that are absent stay
    // unset.
    auto named = parse_manifest(R"({"name":"1.0.0","platforms":{"linux-x86_64":)"
                                R"({"url":"https://x/b","signature":"s"}},"url":7})");
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(to_string(named->version), "1.0.0");
    EXPECT_FALSE(named->notes);
    ASSERT_EQ(named->platforms.size(), 1u);
    EXPECT_EQ(named->platforms[0].archive.url, "https://x/b");
}

TEST(Manifest, ErrorTexts) {
    struct Case {
        const char* json;
        const char* error; // exact, or a part of it when `exact` is false
        bool exact = true;
    };
    // The first two errors are compared whole; the others only need to contain the given part. A
    // pub_date that is well formed but names a day that does not exist is refused too.
    const Case cases[] = {
        {R"({"version":"0.2.0","signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"0.2.0","url":"https://x"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"0.2.0","pub_date":"yesterday","url":"u","signature":"s"})",
         "invalid value for `pub_date`: ", false},
        {R"({"version":"0.2.0","pub_date":"2026-02-30T00:00:00Z","url":"u","signature":"s"})",
         "invalid value for `pub_date`: ", false},
        {R"({"url":"u","signature":"s"})", "version", false},
        {R"({"version":"0.2","url":"u","signature":"s"})", "version", false},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", "signature", false},
        {R"({"version":"0.2.0","platforms":[]})", "platforms", false},
        {R"([1,2])", "object", false},
        {R"({"version":"0.2.0",)", "parse error", false},
        {"\xff", "parse error", false},
        {"", "parse error", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = parse_manifest(c.json);
        ASSERT_FALSE(parsed);
        if (c.exact) {
            EXPECT_EQ(parsed.error(), c.error);
        } else {
            EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
        }
    }
}

TEST(Manifest, DeepNestingIsAnErrorNotACrash) {
    // 100,000 unclosed brackets must be refused without a crash, while 20,000 balanced levels
    // inside an ignored field still parse.
    std::string deep(100000, '[');
    EXPECT_FALSE(parse_manifest(deep));
    std::string nested = R"({"version":"0.2.0","url":"u","signature":"s","x":)" +
                         std::string(20000, '[') + std::string(20000, ']') + "}";
    EXPECT_TRUE(parse_manifest(nested));
}

TEST(Manifest, VersionOrder) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Pre-releases sort below their release, and numeric identifiers compare as numbers (rc.2
    // before rc.10) and below alphanumeric ones (rc.9 before rc.a). Build metadata counts here as
    // well: a build is newer than none, and build.10 is newer than build.9.
    const Case cases[] = {
        {"0.2.0", "0.1.5", true},
        {"0.1.5", "0.1.5", false},
        {"0.1.4", "0.1.5", false},
        {"1.0.0", "0.99.99", true},
        {"0.1.10", "0.1.9", true},
        {"0.2.0-rc.1", "0.1.5", true},
        {"0.1.5-rc.1", "0.1.5", false},
        {"0.1.5", "0.1.5-rc.1", true},
        {"0.1.5-rc.2", "0.1.5-rc.10", false},
        {"0.1.5-rc.a", "0.1.5-rc.9", true},
        {"0.1.5+build.2", "0.1.5", true},
        {"0.1.5", "0.1.5+build.2", false},
        {"0.1.5+build.10", "0.1.5+build.9", true},
        {"0.1.5+b", "0.1.5+b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
        EXPECT_EQ(is_newer(version(c.candidate), version(c.current)), c.newer);
    }
}

TEST(Manifest, PlatformChoice) {
    const auto keys = platform_keys();
    ASSERT_EQ(keys.size(), 2u);
    auto both = parse_manifest(R"({"version":"1.0.0","platforms":{)"
                               R"("linux-x86_64":{"url":"https://generic","signature":"g"},)"
                               R"("linux-x86_64-tar":{"url":"https://tar","signature":"t"}}})");
    ASSERT_TRUE(both);
    // Keys are tried in the order given, so the tar entry wins even though both are present.
    EXPECT_EQ(select_archive(*both, {"linux-x86_64-tar", "linux-x86_64"})->url, "https://tar");

    auto other = parse_manifest(R"({"version":"1.0.0","url":"https://flat","signature":"f",)"
                                R"("platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})");
    ASSERT_TRUE(other);
    // Once platforms is present, the flat url is not used as a fallback, and no matching key is an
    // error.
    auto missing = select_archive(*other, {"linux-x86_64-tar", "linux-x86_64"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "None of the fallback platforms `[\"linux-x86_64-tar\", "
                               "\"linux-x86_64\"]` were found in the response `platforms` object");

    auto flat = parse_manifest(R"({"version":"1.0.0","url":"https://flat","signature":"f"})");
    ASSERT_TRUE(flat);
    // Without platforms, the flat url is chosen.
    EXPECT_EQ(select_archive(*flat, keys)->url, "https://flat");
}

TEST(Manifest, Rfc3339) {
    // Accepted: a leap day in a leap year, a leap second, lowercase t and z, and a fraction with a
    // half-hour offset. Refused: a missing time or offset, a space separator, month 13, a leap day
    // in a year that is not a leap year, hour 24, an empty fraction, and an offset without a
    // colon.
    for (const char* good :
         {"2026-01-02T03:04:05Z", "2024-02-29t23:59:60z", "2026-12-31T00:00:00.123456-05:30"}) {
        EXPECT_TRUE(check_rfc3339(good)) << good;
    }
    for (const char* bad : {"", "2026-01-02", "2026-01-02 03:04:05Z", "2026-13-01T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2026-01-02T24:00:00Z", "2026-01-02T03:04:05",
                            "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0100"}) {
        EXPECT_FALSE(check_rfc3339(bad)) << bad;
    }
}

TEST(FormQuery, EncodesPairsInOrder) {
    // Pairs keep the order given, and an empty list leaves the address without a question mark.
    EXPECT_EQ(with_query("https://h/latest.json", {{"v", "0.1.5"}, {"id", "AB12"}}),
              "https://h/latest.json?v=0.1.5&id=AB12");
    EXPECT_EQ(with_query("https://h/x", {}), "https://h/x");
    // Spaces become +, while +, &, = and ~ are percent-encoded and é becomes its two UTF-8 bytes;
    // *, -, . and _ pass through unchanged.
    EXPECT_EQ(form_encode("a b+c&d=é~*-._"), "a+b%2Bc%26d%3D%C3%A9%7E*-._");
}

} // namespace
} // namespace pilloscope::updating
