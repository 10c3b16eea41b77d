#pragma once
// Small text rules shared by the session modules: decimal ids, JSON-lines and ps output lines,
// and the last name of a path.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pilloscope {

// A whole text that is a decimal integer with an optional "+" or "-" and fits in 64 bits.
[[nodiscard]] std::optional<std::int64_t> parse_decimal(std::string_view text);

// Lines split at "\n", each without a "\r" before it. A final newline gives no empty last line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// The last component of a path, ignoring trailing "/" and "." components; none when that is not
// a name (the path is empty, the root or ".", or ends in "..").
[[nodiscard]] std::optional<std::string_view> last_path_name(std::string_view path);

} // namespace pilloscope
