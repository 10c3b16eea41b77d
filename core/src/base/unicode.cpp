/*
 * Provides UTF-8 helpers built on ICU. is_valid_utf8 and decode_lenient check and repair bytes,
 * replacing each ill-formed sequence with U+FFFD. The white-space functions split, collapse and
 * trim by the Unicode White_Space property; they walk the text through for_each_char, so stray
 * bytes stay inside words. char_count and byte_offset_of_char work from lead bytes alone, and the
 * case functions map plain ASCII by hand and pass anything else to ICU.
 */
#include "pilloscope/base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace pilloscope {
namespace {

// Calls f(code point, offset, length) for each code point of the text. Invalid text is walked
// too: each maximal subpart of an ill-formed sequence (the longest start of a well-formed one,
// else a single byte, so "\xC0\xC0" is two) comes as one U+FFFD with the offset and length of
// its bytes, so that callers can repair it (decode_lenient) or keep it as part of a word (the
// white-space helpers). A U+FFFD written in the text itself comes the same way; only its bytes
// tell the two apart.
template <typename F> void for_each_char(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t at = i;
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(s.data(), i, s.size(), c);
        f(static_cast<char32_t>(c), at, i - at);
    }
}

// Converts the text to UTF-16, maps its case there and converts back. The root locale ("") keeps
// the result independent of the default locale, and any ICU failure returns the input unchanged.
std::string convert_case(std::string_view text, bool upper) {
    if (text.empty()) {
        return {};
    }
    // One UTF-16 unit per UTF-8 byte is always enough, with one more unit for a terminator.
    std::vector<UChar> in(text.size() + 1);
    int32_t in_len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8Lenient(in.data(), static_cast<int32_t>(in.size()), &in_len, text.data(),
                         static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // Leaves room for case mappings that lengthen the text, where one character becomes several.
    std::vector<UChar> out(static_cast<std::size_t>(in_len) * 3 + 8);
    status = U_ZERO_ERROR;
    const int32_t out_len = upper ? u_strToUpper(out.data(), static_cast<int32_t>(out.size()),
                                                 in.data(), in_len, "", &status)
                                  : u_strToLower(out.data(), static_cast<int32_t>(out.size()),
                                                 in.data(), in_len, "", &status);
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // A UTF-16 unit never needs more than three UTF-8 bytes, and the resize below drops the unused
    // tail.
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
        // Empty text counts as ASCII.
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
        UChar32 c = 0;
        U8_NEXT(bytes.data(), i, bytes.size(), c);
        // U8_NEXT yields a negative code point for an ill-formed sequence, so the first bad byte
        // ends the check.
        if (c < 0) {
            return false;
        }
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
        // A U+FFFD that stands for a bad sequence is written as its three bytes, while one spelled
        // correctly in the text is copied like any other character. For example, "a\xC0b" becomes
        // "a\xEF\xBF\xBDb".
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
        // Valid text is moved out, which avoids the copy that the view overload makes.
        return std::move(bytes);
    }
    return decode_lenient(std::string_view(bytes));
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        // Counts each byte that is not a continuation byte (10xxxxxx); "é" is C3 A9, so it counts
        // once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

// Returns the byte index where the character numbered count (counting from zero) begins, or the
// text's size if there is no such character. For example, in "aéb" a count of 2 gives 3.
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
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

// The pieces are views into text, so they last only as long as it does. Runs of white space, and
// white space at either end, give no empty pieces.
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
    // If every character is white space, cut stays at the end and the result is empty.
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
            // end moves past the full length of each non-white character, so a trailing multi-byte
            // or ill-formed sequence is kept whole; all-white text gives an empty view.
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

} // namespace pilloscope
