#pragma once
// Splitting a text into lines, as the readers of program output and small text files need.

#include <string_view>
#include <vector>

namespace pilloscope {

// Lines split at "\n", each without a "\r" before it. A final newline gives no empty last line.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

} // namespace pilloscope
