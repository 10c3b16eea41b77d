#include "session_text.hpp"

#include <charconv>

namespace pilloscope {

std::optional<std::int64_t> parse_decimal(std::string_view text) {
    // from_chars takes a "-" but not a "+", and would stop at trailing letters.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace pilloscope
