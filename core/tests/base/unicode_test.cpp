#include "pilloscope/base/unicode.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

TEST(Unicode, LenientDecodingReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"a\xE2\x82"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        // A surrogate encoded in UTF-8 is invalid byte by byte.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Overlong encodings.
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A sequence cut at the end of the text.
        {"ok\xF0\x9F\x98", "ok\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(decode_lenient(c.in), c.out);
        EXPECT_TRUE(is_valid_utf8(decode_lenient(c.in)));
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Unicode, WhiteSpaceIsTheUnicodePropertyNotIsspace) {
    EXPECT_EQ(collapse_white_space(" \t a\u00A0\u00A0b\u2028c\u3000 "), "a b c");
    EXPECT_EQ(trim("\u2003 x \u0085"), "x");
    EXPECT_EQ(split_white_space("").size(), 0u);
    // U+200B (zero width space) is not white space.
    EXPECT_EQ(split_white_space("a\u200Bb").size(), 1u);
}

TEST(Unicode, CaseMappingCoversNonAscii) {
    EXPECT_EQ(to_lower("ÉTÉ Stopping"), "été stopping");
    EXPECT_EQ(to_upper("blocked: straße"), "BLOCKED: STRASSE");
    EXPECT_EQ(char_count("ééé"), 3u);
    EXPECT_EQ(byte_offset_of_char("ééé", 2), 4u);
}

} // namespace
} // namespace pilloscope
