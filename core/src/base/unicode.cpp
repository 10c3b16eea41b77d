#include "pilloscope/base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace pilloscope {
namespace {

// Length of the valid sequence starting at `i`, or 0 and the length of the maximal invalid
// prefix in `bad` (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    bad = 1;
    if (c < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) {
            lo = 0xA0;
        } else if (c == 0xED) {
            hi = 0x9F;
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) {
            lo = 0x90;
        } else if (c == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char t = b(i + k);
        const unsigned char first_lo = k == 1 ? lo : 0x80;
        const unsigned char first_hi = k == 1 ? hi : 0xBF;
        if (t < first_lo || t > first_hi) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    const auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
    };
    switch (len) {
    case 1:
        return b(i);
    case 2:
        return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
    case 3:
        return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    default:
        return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
               (b(i + 3) & 0x3F);
    }
}

// Calls f(code point, offset, length) for each code point of a valid UTF-8 text.
template <typename F> void for_each_char(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t bad = 0;
        std::size_t len = valid_sequence(s, i, bad);
        if (len == 0) {
            f(U'\uFFFD', i, bad);
            i += bad;
            continue;
        }
        f(decode_at(s, i, len), i, len);
        i += len;
    }
}

std::string convert_case(std::string_view text, bool upper) {
    if (text.empty()) {
        return {};
    }
    std::vector<UChar> in(text.size() + 1);
    int32_t in_len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8Lenient(in.data(), static_cast<int32_t>(in.size()), &in_len, text.data(),
                         static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::vector<UChar> out(static_cast<std::size_t>(in_len) * 3 + 8);
    status = U_ZERO_ERROR;
    const int32_t out_len = upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()),
                                                 in.data(), in_len, "", &status)
                                  : u_strToLower(out.data(), static_cast<int32_t>(out.size()),
                                                 in.data(), in_len, "", &status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    std::string result(static_cast<std::size_t>(out_len) * 3 + 4, '\0');
    int32_t result_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &result_len, out.data(),
                out_len, &status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    result.resize(static_cast<std::size_t>(result_len));
    return result;
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t len = valid_sequence(bytes, i, bad);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string decode_lenient(std::string_view bytes) {
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size() + 16);
    for_each_char(bytes, [&](char32_t c, std::size_t at, std::size_t len) {
        if (c == U'\uFFFD' && !(len == 3 && bytes.substr(at, 3) == "\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.substr(at, len));
        }
    });
    return out;
}

std::string decode_lenient(std::string&& bytes) {
    if (is_valid_utf8(bytes)) {
        return std::move(bytes);
    }
    return decode_lenient(std::string_view(bytes));
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

std::size_t byte_offset_of_char(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) {
                return i;
            }
            ++seen;
        }
    }
    return text.size();
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    for_each_char(text, [&](char32_t c, std::size_t at, std::size_t) {
        if (is_white_space(c)) {
            if (start != std::string_view::npos) {
                pieces.push_back(text.substr(start, at - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = at;
        }
    });
    if (start != std::string_view::npos) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::string_view piece : split_white_space(text)) {
        if (!out.empty()) {
            out += ' ';
        }
        out.append(piece);
    }
    return out;
}

std::string_view trim_start(std::string_view text) {
    std::size_t cut = text.size();
    bool found = false;
    for_each_char(text, [&](char32_t c, std::size_t at, std::size_t) {
        if (!found && !is_white_space(c)) {
            cut = at;
            found = true;
        }
    });
    return text.substr(cut);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = 0;
    for_each_char(text, [&](char32_t c, std::size_t at, std::size_t len) {
        if (!is_white_space(c)) {
            end = at + len;
        }
    });
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    return convert_case(text, false);
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }
    return convert_case(text, true);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace pilloscope
