#pragma once
// The JSON reader and writer of the settings file, which keep numbers as written.

#include "pilloscope/base/json_reader.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace pilloscope {

// The JSON reader and writer behind the settings file. A key repeated in one object keeps its
// first position and its last value. A number that the standard writer would not give back as
// written (an integer beyond 64 bits, 1e400, -0, 1E5, 1.50) is kept as its text in a binary
// value, so that print_settings writes it unchanged. Nesting deeper than 512 levels is refused.
// The error is the reader's description of the fault, with its line and column.
[[nodiscard]] std::expected<Json, std::string> parse_settings(std::string_view text);

// Pretty JSON text: one member or element per line, two spaces per level, empty containers as a
// bare bracket pair, no final newline; binary values are written as the number text they hold.
[[nodiscard]] std::string print_settings(const Json& value);

} // namespace pilloscope
