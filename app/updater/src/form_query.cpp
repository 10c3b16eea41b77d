/*
 * Builds URLs with form-encoded query strings: letters, digits and *-._ stay as they are, a space
 * becomes +, and every other byte becomes %XX in upper-case hex.
 */
#include "pilloscope/updater/form_query.hpp"

namespace pilloscope::updating {

std::string form_encode(std::string_view text) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' ||
                           byte == '.' || byte == '_';
        if (plain) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            // High nibble first, so a slash (0x2F) becomes %2F.
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::string with_query(std::string_view url,
                       const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out(url);
    // The first pair opens with ? and each later one with &, so pairs a=1 and b="x y" give
    // url?a=1&b=x+y; an empty list leaves url unchanged.
    char separator = '?';
    for (const auto& [key, value] : pairs) {
        out += separator;
        out += form_encode(key);
        out += '=';
        out += form_encode(value);
        separator = '&';
    }
    return out;
}

} // namespace pilloscope::updating
