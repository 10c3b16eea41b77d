/*
 * Checks parse_semver, to_string and SemVer's comparisons: valid texts round-trip exactly, invalid
 * ones are refused, ordering follows semantic-versioning precedence, and build metadata counts for
 * equality but not for order.
 */
#include "pilloscope/definition/semver.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

TEST(SemVer, ParsesAndPrintsValidVersions) {
    struct Case {
        const char* text;
        SemVer expected;
    };
    const Case cases[] = {
        {"0.1.5", {0, 1, 5, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0+001.sha-5114f85", {1, 0, 0, "", "001.sha-5114f85"}},
        {"1.0.0-rc.1+build.1", {1, 0, 0, "rc.1", "build.1"}},
        {"18446744073709551615.0.0", {UINT64_MAX, 0, 0, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_semver(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
        // Printing the parsed value must give back the very same text, so no part is normalised.
        EXPECT_EQ(to_string(*parsed), c.text);
    }
}

TEST(SemVer, RejectsInvalidText) {
    // Refused are missing or extra numeric parts, prefixes and spaces, leading zeros in numbers or
    // in numeric pre-release identifiers, empty identifiers, characters other than letters, digits
    // and hyphens, signs, and a major one past UINT64_MAX.
    for (const char* text : {"",           "1",          "1.2",
                             "1.2.3.4",    "v1.2.3",     " 1.2.3",
                             "1.2.3 ",     "01.2.3",     "1.02.3",
                             "1.2.03",     "1.2.3-",     "1.2.3+",
                             "1.2.3-01",   "1.2.3-a..b", "1.2.3-a.",
                             "1.2.3+a..b", "1.2.3-a_b",  "1.2.3+é",
                             "-1.2.3",     "1.-2.3",     "18446744073709551616.0.0",
                             "1..3",       "a.b.c"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_semver(text).has_value());
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version ranks strictly below the next (the example chain of semver.org).
    const char* chain[] = {"0.1.5",       "0.1.10",        "0.2.0",
                           "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                           "2.1.0",       "2.1.1",         "10.0.0"};
    // beta.2 below beta.11 shows that numeric identifiers compare as numbers, alpha.1 below
    // alpha.beta that numbers rank below text, and rc.1 below 1.0.0 that a pre-release ranks below
    // its release.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
        // value() throws if any text in the chain fails to parse.
        const auto lower = parse_semver(chain[i]).value();
        const auto higher = parse_semver(chain[i + 1]).value();
        EXPECT_LT(lower, higher);
        EXPECT_GT(higher, lower);
    }
}

TEST(SemVer, IgnoresBuildForPrecedenceButNotForEquality) {
    const auto a = parse_semver("1.0.0+a").value();
    const auto b = parse_semver("1.0.0+b").value();
    // a and b differ only in build metadata, so <=> finds them equivalent while == still tells
    // them apart.
    EXPECT_TRUE((a <=> b) == 0);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pilloscope
