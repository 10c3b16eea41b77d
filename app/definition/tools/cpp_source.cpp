/*
 * Turns raw bytes into C++ source text, either as a string literal or as a constexpr byte-array
 * definition, for generated files to compile in.
 */
#include "cpp_source.hpp"

#include <cstdio>

namespace pilloscope::embed {

std::string string_literal(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            // Octal escapes take at most three digits, so a following digit cannot join them.
            char escape[5];
            // Always three octal digits: byte 10 gives \012 and byte 255 gives \377; backslash,
            // digits and terminator fill the 5-byte buffer.
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    out += '"';
    return out;
}

std::string byte_array(std::string_view name, std::string_view bytes) {
    std::string out = "constexpr unsigned char ";
    out += name;
    out += "[] = {";
    if (bytes.empty()) {
        // An array with no initialisers would have zero size, which C++ does not allow, so an
        // empty input gets a single 0.
        out += "0";
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            out += "\n    ";
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x,", static_cast<unsigned char>(bytes[i]));
        out += hex;
    }
    out += "\n};\n";
    return out;
}

} // namespace pilloscope::embed
