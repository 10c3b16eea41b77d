/*
 * Cuts a raw label down to at most max characters for display.
 */
#include "pilloscope/base/text.hpp"

#include "pilloscope/base/unicode.hpp"

#include <cstdint>

namespace pilloscope {

std::string shorten(std::string_view raw, std::size_t max) {
    const std::string text = decode_lenient(raw);

    std::string outside;
    outside.reserve(text.size());
    std::int32_t depth = 0;
    // The text is repaired first, then parenthesised parts are dropped, white space is collapsed,
    // everything from the first colon on is cut, and the rest is trimmed.
    for (char c : text) {
        // Parentheses are ASCII, so a byte walk never splits a character it keeps.
        if (c == '(') {
            if (depth < INT32_MAX) {
                ++depth;
            }
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            // An unmatched ')' reaches this branch and is kept, while an unclosed '(' hides
            // everything after it.
            outside += c;
        }
    }

    std::string collapsed = collapse_white_space(outside);
    const std::string_view before_colon =
        std::string_view(collapsed).substr(0, collapsed.find(':'));
    const std::string_view prepared = trim(before_colon);

    if (char_count(prepared) <= max) {
        return std::string(prepared);
    }
    // Taking max-1 characters lets the ellipsis make max. For example, "Fix parser" with max 5
    // gives "Fix ", which is trimmed to "Fix…"; max 0 gives "…" alone.
    const std::string_view head =
        max == 0 ? std::string_view{} : prepared.substr(0, byte_offset_of_char(prepared, max - 1));
    std::string result(trim_end(head));
    result += "…";
    return result;
}

} // namespace pilloscope
