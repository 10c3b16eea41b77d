/*
 * Checks parse_json together with the typed field readers by filling a small Record, and then
 * checks dump_compact and dump_pretty. read_record parses the text, picks the named fields out of
 * it and reads each one, so a single bad field rejects the whole record.
 */
#include "pilloscope/base/json_reader.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

// count starts at 7, so a record that lacks the field shows 7 afterwards.
struct Record {
    std::string name;
    std::int64_t count = 7;
    std::optional<std::int64_t> at;
};

// A JSON array is matched to the fields by position: ["a", 4, null] fills all three, ["a"] leaves
// count at 7, and four elements are too many. read_nullable_field takes null as an empty optional.
std::optional<Record> read_record(std::string_view text) {
    const auto value = parse_json(text);
    if (!value) {
        return std::nullopt;
    }
    const auto f = record_fields(*value, {"name", "count", "at"});
    Record r;
    if (!f || !read_field((*f)[0], r.name) || !read_field((*f)[1], r.count) ||
        !read_nullable_field((*f)[2], r.at)) {
        return std::nullopt;
    }
    return r;
}

TEST(JsonReader, TypedRecords) {
    struct Case {
        std::string_view text;
        bool readable;
        std::int64_t count;
    };
    // Duplicate keys are rejected at any depth by default. count takes only integer tokens within
    // int64, so 24.0, 1e3, "3", null and 2^63 all fail. Nested objects under unknown keys are
    // ignored. Trailing text, cut-off text, invalid UTF-8, a bare number and empty input all fail.
    const Case cases[] = {
        {R"({"name":"a","count":3})", true, 3},
        {R"({})", true, 7},
        {R"(  {"other":{"count":"x"}}  )", true, 7},
        {R"(["a", 4, null])", true, 4},
        {R"(["a"])", true, 7},
        {R"(["a", 4, 5, 6])", false, 0},
        {R"({"count":3,"count":4})", false, 0},
        {R"({"x":{"y":1,"y":2}})", false, 0},
        {R"({"count":24.0})", false, 0},
        {R"({"count":1e3})", false, 0},
        {R"({"count":"3"})", false, 0},
        {R"({"count":null})", false, 0},
        {R"({"count":9223372036854775807})", true, INT64_MAX},
        {R"({"count":-9223372036854775808})", true, INT64_MIN},
        {R"({"count":9223372036854775808})", false, 0},
        {R"({"count":99999999999999999999999})", false, 0},
        {R"({"name":"a"} {})", false, 0},
        {R"({"name":"a")", false, 0},
        {"{\"name\":\"\xFF\"}", false, 0},
        {"42", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const auto r = read_record(c.text);
        ASSERT_EQ(r.has_value(), c.readable);
        if (r) {
            EXPECT_EQ(r->count, c.count);
        }
    }
}

// With last_wins, the later "2" replaces the earlier value. 100,000 nested brackets parse, and
// dropping a single closing bracket makes the text unreadable.
TEST(JsonReader, LastWinsKeepsTheLaterValueAndDeepNestingDoesNotCrash) {
    const auto v = parse_json(R"({"a":"1","a":"2"})", DuplicateKeys::last_wins);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"], "2");

    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    const auto nested = parse_json(deep);
    ASSERT_TRUE(nested);
    // A deeply nested array is a one-element record, not a crash.
    EXPECT_TRUE(record_fields(*nested, {"a"}));
    EXPECT_FALSE(parse_json(deep.substr(0, deep.size() - 1)));
}

// The output keeps insertion order, z before a, and replaces the invalid 0xFF with U+FFFD (EF BF
// BD). The pretty form indents by two spaces.
TEST(JsonReader, DumpKeepsOrderAndRepairsInvalidText) {
    Json j = Json::object();
    j["z"] = 1;
    j["a"] = std::string("bad\xFF");
    EXPECT_EQ(dump_compact(j), "{\"z\":1,\"a\":\"bad\xEF\xBF\xBD\"}");
    EXPECT_EQ(dump_pretty(j), "{\n  \"z\": 1,\n  \"a\": \"bad\xEF\xBF\xBD\"\n}");
}

} // namespace
} // namespace pilloscope
