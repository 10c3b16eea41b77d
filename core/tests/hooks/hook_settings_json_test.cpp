/*
 * Tests parse_settings and print_settings, the reader and writer used for the settings file. It
 * checks repeated keys, the spelling of numbers, string escapes, fault messages with their line
 * and column, the nesting limit and the pretty layout. Published settings files must parse to the
 * same value the Json library's own parser gives, and must print as its pretty dump does.
 */
#include "pilloscope/hooks/hook_settings_json.hpp"

#include "hook_settings_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <pilloscope/test_support/file_contents.hpp>

namespace pilloscope {
namespace {

namespace fs = std::filesystem;

using test_support::settings_corpus;

// A repeated key keeps the position of its first appearance but takes its last value, at any
// depth. For example, {"a":1,"b":2,"a":3} gives a first with value 3, then b.
TEST(SettingsJson, RepeatedKeyKeepsFirstPositionAndLastValue) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":{"x":1},"b":0,"a":[2]})", R"({"a":[2],"b":0})"},
        {R"([{"k":1,"k":{"z":1,"y":0,"z":2}},{"k":1}])", R"([{"k":{"z":2,"y":0}},{"k":1}])"},
        {R"({"a":[1,{"a":1}],"a":null,"b":{},"a":"last"})", R"({"a":"last","b":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse_settings(c.text);
        ASSERT_TRUE(value) << value.error();
        EXPECT_EQ(dump_compact(*value), c.expected);
    }
}

// Every number must print back exactly as written, including values out of double range and
// integers wider than 64 bits.
TEST(SettingsJson, NumbersComeBackAsWritten) {
    const std::string text = "[\n  1.0,\n  -0,\n  -0.0,\n  1e5,\n  1E-7,\n  1.50,\n  0.1,\n"
                             "  123456789012345678901234567890,\n  1e400,\n  -1e400,\n"
                             "  1e-400,\n  18446744073709551615,\n  18446744073709551616,\n"
                             "  -9223372036854775808,\n  -9223372036854775809,\n  3,\n"
                             "  \"1e400\"\n]";
    const auto value = parse_settings(text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(print_settings(*value), text);
    // What the standard writer spells the same stays an ordinary number.
    EXPECT_TRUE((*value)[0].is_number_float());
    EXPECT_TRUE((*value)[6].is_number_float());
    // Index 11 fits an unsigned 64-bit integer, and index 13 is the smallest signed one, so both
    // stay ordinary numbers.
    EXPECT_TRUE((*value)[11].is_number_unsigned());
    EXPECT_TRUE((*value)[13].is_number_integer());
    EXPECT_TRUE((*value)[15].is_number_integer());
    EXPECT_TRUE((*value)[16].is_string());
    // Spellings the standard writer would change, such as -0, 1e5, 1.50, out-of-range values and
    // integers beyond 64 bits, are held as binary values, and print_settings still gives back
    // their original text.
    for (const int kept_as_text : {1, 3, 4, 5, 7, 8, 9, 10, 12, 14}) {
        EXPECT_TRUE((*value)[kept_as_text].is_binary()) << kept_as_text;
    }
}

// Escapes, surrogate pairs, control characters and non-Latin keys must parse to the same value
// Json::parse gives. Printing that value and parsing it again must give it unchanged.
TEST(SettingsJson, StringsSurviveAnyEscapeOrScript) {
    const std::string text =
        R"({"s":"\u00e9\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t \u0000 \u001f \u2028 ✨ 👋","ключ":)"
        R"("値 \\033[0m \\u0041","\u0041":"A","":""})";
    const auto value = parse_settings(text);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, Json::parse(text));
    const auto again = parse_settings(print_settings(*value));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *value);
}

TEST(SettingsJson, AgreesWithTheLibraryOnRealFiles) {
    if (!fs::is_directory(settings_corpus)) {
        GTEST_SKIP() << "the settings corpus is not at " << settings_corpus;
    }
    for (const auto& item : fs::directory_iterator(settings_corpus)) {
        if (item.path().extension() != ".json" ||
            item.path().filename() == "25-invalid-trailing-comma.json") {
            continue;
        }
        SCOPED_TRACE(item.path().filename().string());
        const std::string text = test_support::read_file(item.path());
        const auto value = parse_settings(text);
        ASSERT_TRUE(value) << value.error();
        const Json library = Json::parse(text);
        EXPECT_EQ(*value, library);
        // Printing must match the library's pretty dump, with no final newline on either.
        EXPECT_EQ(print_settings(*value), dump_pretty(library));
    }
}

TEST(SettingsJson, FaultsAreDescribedWithTheirPlace) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"{\n  \"a\": [1,]\n}",
         "parse error at line 2, column 11: syntax error while parsing value - unexpected ']'; "
         "expected '[', '{', or a literal"},
        {R"({"a":)", "parse error at line 1, column 6: syntax error while parsing value - "
                     "unexpected end of input; expected '[', '{', or a literal"},
        {"{} x", "parse error at line 1, column 4: syntax error while parsing value - invalid "
                 "literal; last read: '{} x'; expected end of input"},
        {"{}{}", "parse error at line 1, column 3: syntax error while parsing value - "
                 "unexpected '{'; expected end of input"},
        {"[01]", "parse error at line 1, column 3: syntax error while parsing array - "
                 "unexpected number literal; expected ']'"},
        // A number beyond a double's range is no fault, and the fault after it keeps its place.
        {"[1e400,]", "parse error at line 1, column 8: syntax error while parsing value - "
                     "unexpected ']'; expected '[', '{', or a literal"},
        {"[\"open", "parse error at line 1, column 7: syntax error while parsing value - "
                    "invalid string: missing closing quote; last read: '\"open'"},
        {std::string(100000, '['), "nesting deeper than 512 levels at line 1, column 513"},
        {"{\"a\":\n" + std::string(600, '{'),
         "nesting deeper than 512 levels at line 2, column 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto value = parse_settings(c.text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error(), c.error);
    }
    // Exactly 512 levels is still accepted.
    const std::string deepest = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(parse_settings(deepest));
}

// The layout uses a two-space indent and keeps empty containers on one line. Non-ASCII text is
// written as it is, there is no final newline, and a bare scalar prints on its own.
TEST(SettingsJson, PrintsThePrettyForm) {
    const auto value = parse_settings(R"({"a":[],"b":{},"c":[1,{"d":[true,null]}],"e":"é"})");
    ASSERT_TRUE(value);
    EXPECT_EQ(print_settings(*value), "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n"
                                      "      \"d\": [\n        true,\n        null\n      ]\n"
                                      "    }\n  ],\n  \"e\": \"é\"\n}");
    EXPECT_EQ(print_settings(Json::object()), "{}");
    EXPECT_EQ(print_settings(Json("x")), "\"x\"");
}

} // namespace
} // namespace pilloscope
