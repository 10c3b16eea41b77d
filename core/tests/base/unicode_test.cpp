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
        // A lead byte whose first trail byte is out of its range stands alone.
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // The old five-byte form.
        {"\xF8\x88\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A replacement character in the text is kept as it is.
        {"\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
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
    // The whole property, and its near misses: U+180E left it in Unicode 6.3, U+200B and
    // U+FEFF are format characters; invalid bytes are part of a word.
    const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                               0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                               0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : spaces) {
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    const char32_t others[] = {0x00,   0x08,   0x0E,   0x1C,   0x1F,     0x180E,
                               0x200B, 0x2060, 0xFEFF, 0xFFFD, 0x110000, 0xFFFFFFFF};
    for (char32_t c : others) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(split_white_space("a\xFF b\xE2\x80").size(), 2u);
}

TEST(Unicode, CaseMappingCoversNonAscii) {
    EXPECT_EQ(to_lower("ÉTÉ Stopping"), "été stopping");
    EXPECT_EQ(to_upper("blocked: straße"), "BLOCKED: STRASSE");
    EXPECT_EQ(char_count("ééé"), 3u);
    EXPECT_EQ(byte_offset_of_char("ééé", 2), 4u);
}

} // namespace
} // namespace pilloscope
