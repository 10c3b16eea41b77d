/*
 * Tests the dismissal file format: parsing a dismissal time, parsing and writing the map of
 * dismissal entries, and where and how the file is loaded. Parsing is strict, while loading is
 * forgiving: anything that fails to parse, or cannot be read as a file, loads as an empty map.
 */
#include "pilloscope/list/dismissals_file.hpp"

#include "home_fixture.hpp"

#include <limits>

namespace pilloscope {
namespace {

using DismissalFile = test_support::HomeFixture;

// Only an optional single sign followed by ASCII digits is accepted, and the value must fit in
// int64. Leading zeros are allowed. Whitespace, a second sign, a fraction or a non-ASCII digit is
// rejected.
TEST(DismissalTime, SignedDecimalOnly) {
    struct Case {
        std::string_view value;
        std::optional<std::int64_t> time;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"1700000000000", 1700000000000},
        {"+42", 42},
        {"-7", -7},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"++1", std::nullopt},
        {"--1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"soon", std::nullopt},
        {"1.5", std::nullopt},
        {"\xD9\xA1", std::nullopt}, // an Arabic-Indic digit one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_dismissal_time(c.value), c.time);
    }
}

// Every value must be a string for the map to parse. A repeated key keeps its later value here,
// whereas the config loader rejects a repeated key. Whitespace around the object is allowed, but a
// second value after it is not.
TEST(DismissalMapText, OnlyAnObjectOfStrings) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::optional<DismissalMap> map;
    };
    const Case cases[] = {
        {"object", R"({"/w/p": "run|abc", "session:7": "100"})",
         DismissalMap{{"/w/p", "run|abc"}, {"session:7", "100"}}},
        {"empty object", " {} \n", DismissalMap{}},
        {"repeated key keeps the later value", R"({"a": "1", "a": "2"})", DismissalMap{{"a", "2"}}},
        {"number value", R"({"a": "1", "session:7": 100})", std::nullopt},
        {"null value", R"({"a": null})", std::nullopt},
        {"array", R"(["a", "b"])", std::nullopt},
        {"string", R"("a")", std::nullopt},
        {"truncated", R"({"a": "1")", std::nullopt},
        {"two values", R"({} {})", std::nullopt},
        {"invalid UTF-8", "{\"a\": \"\xFF\"}", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_dismissed(c.text), c.map);
    }
}

TEST(DismissalMapText, PrettyFormWithoutFinalNewlineRoundTrips) {
    // The key holds quotes and a non-ASCII letter, and the value holds a run-key-like text ending
    // in a bar.
    const DismissalMap map{{"/w/\"odd\" ü", "## Night loop started|"}, {"session:7", "100"}};
    const std::string text = dismissed_to_json(map);
    // Keys come out in map order with two-space indent, and quotes are escaped while ü is written
    // raw. There is no final newline.
    EXPECT_EQ(text, "{\n  \"/w/\\\"odd\\\" ü\": \"## Night loop started|\",\n"
                    "  \"session:7\": \"100\"\n}");
    EXPECT_EQ(parse_dismissed(text), map);
    EXPECT_EQ(dismissed_to_json({}), "{}");
}

// The file sits beside config.json in .pilloscope. A missing file, a file with a non-string value,
// or a folder at that path all load as empty.
TEST_F(DismissalFile, LivesBesideTheConfigurationAndReadsForgivingly) {
    EXPECT_EQ(dismissed_path(), home_dir() / ".pilloscope" / "dismissed.json");
    EXPECT_TRUE(load_dismissed().empty());
    write(".pilloscope/dismissed.json", R"({"session:7": "100"})");
    EXPECT_EQ(load_dismissed(), (DismissalMap{{"session:7", "100"}}));
    write(".pilloscope/dismissed.json", R"({"session:7": 100})");
    EXPECT_TRUE(load_dismissed().empty());
    std::filesystem::remove(dismissed_path());
    std::filesystem::create_directory(dismissed_path());
    EXPECT_TRUE(load_dismissed().empty());
}

} // namespace
} // namespace pilloscope
