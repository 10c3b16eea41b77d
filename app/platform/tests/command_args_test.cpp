/*
 * Tests the typed readers of a command's args. Each value in a table of JSON values is read by
 * read_string, read_bool, read_int64 and read_number. Each reader either returns the value in its
 * own type or fails with one fixed message naming the key and the command, while read_value
 * accepts any JSON value.
 */
#include <pilloscope/platform/command_args.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace pilloscope::platform {
namespace {

// An "other" key sits beside the one read, so a reader must pick out its key. The key is pasted
// into the JSON text unescaped, so it must not hold quotes.
CommandCall call_with(std::string_view value_json, std::string key = "v") {
    Json args =
        Json::parse(R"({"other": "ignored", ")" + key + R"(": )" + std::string(value_json) + "}");
    return {"cmd", args, "main"};
}

TEST(CommandArgs, EachReaderTakesOnlyItsOwnKind) {
    struct Row {
        const char* json;
        std::optional<std::string> string;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
    };
    // Columns: string, bool, int64, double. read_int64 takes only integer literals that fit in 64
    // bits, so "12.0", "1e2" and 2^63 (9223372036854775808) are refused although integral.
    // read_number takes every number, and a quoted "12" stays a string only.
    const Row rows[] = {
        {R"("12")", "12", {}, {}, {}},
        {R"("")", "", {}, {}, {}},
        {"true", {}, true, {}, {}},
        {"false", {}, false, {}, {}},
        {"12", {}, {}, 12, 12.0},
        {"-12", {}, {}, -12, -12.0},
        {"0", {}, {}, 0, 0.0},
        {"12.5", {}, {}, {}, 12.5},
        {"12.0", {}, {}, {}, 12.0},
        {"1e2", {}, {}, {}, 100.0},
        {"9223372036854775807",
         {},
         {},
         std::numeric_limits<std::int64_t>::max(),
         9.223372036854775807e18},
        {"-9223372036854775808",
         {},
         {},
         std::numeric_limits<std::int64_t>::min(),
         -9.223372036854775808e18},
        {"9223372036854775808", {}, {}, {}, 9.223372036854775808e18},
        {"-9223372036854775809", {}, {}, {}, -9.223372036854775809e18},
        {"18446744073709551616", {}, {}, {}, 1.8446744073709551616e19},
        {"null", {}, {}, {}, {}},
        {"[1]", {}, {}, {}, {}},
        {R"({"a": 1})", {}, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto call = call_with(row.json);
        auto text = read_string(call, "v");
        auto flag = read_bool(call, "v");
        auto whole = read_int64(call, "v");
        auto real = read_number(call, "v");
        // The reader's result is turned into an optional so it can be compared with the row's
        // empty or filled column.
        EXPECT_EQ(text ? std::optional(*text) : std::nullopt, row.string);
        EXPECT_EQ(flag ? std::optional(*flag) : std::nullopt, row.boolean);
        EXPECT_EQ(whole ? std::optional(*whole) : std::nullopt, row.integer);
        EXPECT_EQ(real ? std::optional(*real) : std::nullopt, row.number);
        // A value of the wrong kind fails with the same text as a missing key, checked in the next
        // test.
        const std::string expected = "invalid args `v` for command `cmd`";
        EXPECT_TRUE(text || text.error() == expected);
        EXPECT_TRUE(flag || flag.error() == expected);
        EXPECT_TRUE(whole || whole.error() == expected);
        EXPECT_TRUE(real || real.error() == expected);
        EXPECT_TRUE(read_value(call, "v"));
    }
}

// Empty args: every reader, read_value included, fails with the same command and key message.
TEST(CommandArgs, AMissingKeyFailsEveryReaderWithTheCommandAndKey) {
    CommandCall call{"save_settings", Json::object(), "settings"};
    std::string expected = "invalid args `idleHours` for command `save_settings`";
    EXPECT_EQ(read_string(call, "idleHours").error(), expected);
    EXPECT_EQ(read_bool(call, "idleHours").error(), expected);
    EXPECT_EQ(read_int64(call, "idleHours").error(), expected);
    EXPECT_EQ(read_number(call, "idleHours").error(), expected);
    EXPECT_EQ(read_value(call, "idleHours").error(), expected);
}

} // namespace
} // namespace pilloscope::platform
