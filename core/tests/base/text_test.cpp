/*
 * Checks shorten, which turns free text into a short title within a character bound.
 */
#include "pilloscope/base/text.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

// Parenthesised parts go, nested ones included; an unmatched ")" stays, but an unclosed "(" drops
// the rest. Text is cut at the first colon and white space is collapsed. The bound counts
// characters, not bytes: at 10, eleven "é" become nine plus "…". A cut at a space loses that
// space, as "abcdefgh ijk" gives "abcdefgh…". A bound of 0 on non-empty text gives "…" alone.
TEST(Shorten, Table) {
    struct Case {
        std::string_view in;
        std::size_t max;
        std::string_view out;
    };
    const Case cases[] = {
        {"Fix the parser (see notes (old)) now", 46, "Fix the parser now"},
        {"a ) b", 10, "a ) b"},
        {"a (b", 10, "a"},
        {"Step 3: write tests", 46, "Step 3"},
        {": leading colon", 46, ""},
        {"  lots \t of\n\nspace  ", 46, "lots of space"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefghi…"},
        {"abcd efghijk", 10, "abcd efgh…"},
        {"abcdefgh ijk", 10, "abcdefgh…"},
        {"éééééééééé", 10, "éééééééééé"},
        {"ééééééééééé", 10, "ééééééééé…"},
        {"", 0, ""},
        {"x", 0, "…"},
        {"(only parens)", 5, ""},
        {"bad \xFF byte", 46, "bad \xEF\xBF\xBD byte"},
        {"nbsp\u00A0\u00A0here", 46, "nbsp here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in));
        EXPECT_EQ(shorten(c.in, c.max), c.out);
    }
}

} // namespace
} // namespace pilloscope
