#pragma once
// Display texts for pills.

#include <cstddef>
#include <string>
#include <string_view>

namespace pilloscope {

// A one-line label of at most `max` characters (code points): parenthesised parts dropped
// (nested groups whole, an unclosed "(" drops the rest, a stray ")" stays), white space
// collapsed, only the part before the first ":" kept, trimmed, and cut with a final "…" when
// longer than `max`. Invalid UTF-8 is repaired first.
[[nodiscard]] std::string shorten(std::string_view text, std::size_t max);

} // namespace pilloscope
