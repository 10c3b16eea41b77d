#pragma once
// Small text rules shared by the session modules: decimal ids.

#include <cstdint>
#include <optional>
#include <string_view>

namespace pilloscope {

// A whole text that is a decimal integer with an optional "+" or "-" and fits in 64 bits.
[[nodiscard]] std::optional<std::int64_t> parse_decimal(std::string_view text);

} // namespace pilloscope
