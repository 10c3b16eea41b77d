#include "pilloscope/base/json_reader.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

struct Record {
    std::string name;
    std::int64_t count = 7;
    std::optional<std::int64_t> at;
};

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
    const Case cases[] = {
        {R"({"name":"a","count":3})", true, 3},
        {R"({})", true, 7},
        {R"(  {"other":{"count":"x"}}  )", true, 7},
        {R"(["a", 4, null])", true, 4},
        {R"(["a"])", true, 7},
        {R"(["a", 4, 5, 6])", false, 0},
        {R"({"count":3,"count":4})", false, 0},
        // Only the record's own keys must not repeat; what a skipped key holds is not read.
        {R"({"x":{"y":1,"y":2}})", true, 7},
        {R"({"x":[{"y":1,"y":2}],"count":2})", true, 2},
        {R"({"count":1,"x":{"count":2},"count":3})", false, 0},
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

TEST(JsonReader, LastWinsKeepsTheLaterValue) {
    const auto v = parse_json(R"({"a":"1","a":"2"})", DuplicateKeys::last_wins);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"], "2");
}

TEST(JsonReader, NothingAfterANulByteIsIgnored) {
    using namespace std::string_literals;
    for (const std::string& text : {"{}\0"s, "[]\r\0\b\0\"\xde\xd3\"\"]"s, "{\"a\":\"b\0\"}"s}) {
        SCOPED_TRACE(dump_compact(Json(text)));
        EXPECT_FALSE(parse_json(text));
        EXPECT_FALSE(parse_json(text, DuplicateKeys::last_wins));
    }
}

TEST(JsonReader, NestingIsCappedWhereverItIs) {
    const auto nest = [](std::size_t levels, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) {
            text += open;
        }
        if (open != "[") {
            text += "1";
        }
        for (std::size_t i = 0; i < levels; ++i) {
            text += close;
        }
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"arrays at the cap", nest(json_max_depth, "[", "]"), true},
        {"arrays one beyond", nest(json_max_depth + 1, "[", "]"), false},
        {"objects at the cap", nest(json_max_depth - 1, "{\"a\":", "}").insert(0, "[") + "]", true},
        {"objects one beyond", nest(json_max_depth + 1, "{\"a\":", "}"), false},
        {"deep inside a skipped key", "{\"count\":1,\"x\":" + nest(100000, "[", "]") + "}", false},
        {"deep and cut short", nest(100000, "[", "]").substr(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_json(c.text).has_value(), c.readable);
        EXPECT_EQ(parse_json(c.text, DuplicateKeys::last_wins).has_value(), c.readable);
    }
    // A value at the cap can be walked as a whole.
    const auto deepest = parse_json(nest(json_max_depth, "[", "]"));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(parse_json(dump_compact(*deepest)), deepest);
}

TEST(JsonReader, DumpKeepsOrderAndRepairsInvalidText) {
    Json j = Json::object();
    j["z"] = 1;
    j["a"] = std::string("bad\xFF");
    EXPECT_EQ(dump_compact(j), "{\"z\":1,\"a\":\"bad\xEF\xBF\xBD\"}");
    EXPECT_EQ(dump_pretty(j), "{\n  \"z\": 1,\n  \"a\": \"bad\xEF\xBF\xBD\"\n}");
}

} // namespace
} // namespace pilloscope
