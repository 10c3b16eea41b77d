#include "pilloscope/base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pilloscope {
namespace {

TEST(Ascii, CaseFoldingTouchesOnlyTheLettersAToZ) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"none", "NoNe", true},
        {"HTTPS://", "https://", true},
        {"includeIf", "INCLUDEIF", true},
        {"", "", true},
        {"none", "non", false},
        // The neighbours of A-Z stay apart from those of a-z (a fold by setting bit 5 would
        // join them).
        {"@[", "`{", false},
        {"\\]^_", "|}~\x7F", false},
        // Bytes of UTF-8 sequences are never folded: "É" is not "é", and "İ" is not "i".
        {"\xC3\x89", "\xC3\xA9", false},
        {"\xC4\xB0", "i", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal);
        EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal);
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(to_ascii_lower(static_cast<char>(byte)), static_cast<char>(byte));
    }
}

} // namespace
} // namespace pilloscope
