#pragma once
// ASCII character classes that ignore the locale, for names, ids and numbers that programs
// write (the <cctype> functions depend on the locale and take an int that must not be a
// negative char).

#include <algorithm>
#include <string_view>

namespace pilloscope {

[[nodiscard]] constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

[[nodiscard]] constexpr bool is_ascii_alphanumeric(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

[[nodiscard]] constexpr bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A-Z to a-z; every other byte, those of UTF-8 sequences among them, unchanged.
[[nodiscard]] constexpr char to_ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal once ASCII letters are folded, as URL schemes and git's section and variable names are
// compared; other bytes must match exactly.
[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, to_ascii_lower, to_ascii_lower);
}

} // namespace pilloscope
