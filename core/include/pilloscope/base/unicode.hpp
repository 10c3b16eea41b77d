#pragma once
// UTF-8 and Unicode helpers. Every text in the program is UTF-8; invalid input is either
// rejected (strict readers) or repaired with U+FFFD (lenient readers), never passed through.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD, as recommended by Unicode.
[[nodiscard]] std::string decode_lenient(std::string_view bytes);
// As above, without a copy when the bytes are already valid.
[[nodiscard]] std::string decode_lenient(std::string&& bytes);

// The number of code points in a valid UTF-8 text.
[[nodiscard]] std::size_t char_count(std::string_view text);

// The byte offset just past the first `count` code points (the whole length when shorter).
[[nodiscard]] std::size_t byte_offset_of_char(std::string_view text, std::size_t count);

// The Unicode White_Space property (not isspace: it also covers U+00A0, U+2028, U+3000, ...).
[[nodiscard]] bool is_white_space(char32_t c);

// Splits a valid UTF-8 text at runs of Unicode white space; no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

// Pieces of split_white_space joined with one space.
[[nodiscard]] std::string collapse_white_space(std::string_view text);

[[nodiscard]] std::string_view trim(std::string_view text);
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);

// Full Unicode case mappings (root locale), so they agree with what users type anywhere.
[[nodiscard]] std::string to_lower(std::string_view text);
[[nodiscard]] std::string to_upper(std::string_view text);

} // namespace pilloscope
