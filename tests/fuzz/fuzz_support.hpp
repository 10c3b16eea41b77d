#pragma once
// What the fuzz targets share: the input as text, a private HOME for readers that only read
// files, the shared whole-file writer for what they read, and a loud end for a broken promise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Nesting deeper than the 1 MiB stack the runner gives a target holds when it is walked
// recursively (a few thousand levels under the sanitizers), and which a mutating fuzzer would
// take hours to grow byte by byte. The program's 8 MiB stacks fail the same way at about eight
// times the depth, which still fits well inside a transcript tail.
inline constexpr std::size_t deep_nesting = 10'000;

// Where the JSON value that starts at `at` ends: after its closing quote or bracket, or before
// the next separator of a bare word. Never beyond the text; malformed values end where it ends.
inline std::size_t value_end(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                if (depth == 0) {
                    return i + 1;
                }
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}' || c == ',' || c == ' ' || c == '\n') {
            if (depth == 0) {
                return i;
            }
            if (c == ']' || c == '}') {
                if (--depth == 0) {
                    return i + 1;
                }
            }
        }
    }
    return text.size();
}

// The input with its first byte 0x01 removed and the JSON value after it wrapped in arrays
// deep_nesting levels deep (0x02: in as many objects {"a": ...}). Neither byte may stand raw in
// JSON, so no valid file is lost, and one byte before any value makes it deep.
inline std::string expand_nesting(std::string_view text) {
    const auto at = text.find_first_of("\x01\x02");
    if (at == std::string_view::npos) {
        return std::string(text);
    }
    const bool arrays = text[at] == '\x01';
    const std::size_t end = value_end(text, at + 1);
    std::string out(text.substr(0, at));
    for (std::size_t i = 0; i < deep_nesting; ++i) {
        out += arrays ? "[" : "{\"a\":";
    }
    out.append(text.substr(at + 1, end - at - 1));
    out.append(deep_nesting, arrays ? ']' : '}');
    out.append(text.substr(end));
    return out;
}

// A fresh folder under the temporary folder, made once per process and set as HOME, so that
// readers of files under the home folder read what the target writes. libFuzzer ends without
// running exit handlers, so the runner clears the temporary folder it gives each target.
inline const std::filesystem::path& fuzz_home() {
    static const test_support::TempHome home("fuzz");
    return home.path();
}

// Splits at NUL bytes into at most `parts` pieces (the last one keeps any further NULs);
// missing pieces are empty, so every input gives exactly `parts` texts.
inline std::vector<std::string_view> split_input(std::string_view text, std::size_t parts) {
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < parts) {
        const auto cut = text.find('\0');
        if (cut == std::string_view::npos) {
            break;
        }
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    pieces.push_back(text);
    pieces.resize(parts);
    return pieces;
}

// A property the code promises does not hold: libFuzzer keeps the input as a crash.
[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

} // namespace pilloscope::fuzz
