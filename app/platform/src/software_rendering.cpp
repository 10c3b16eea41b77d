#include "pilloscope/platform/software_rendering.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace pilloscope::platform {
namespace {

// ASCII case only, whatever the locale: the names looked for are ASCII, and a renderer's string
// need not be UTF-8.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_letter(char a, char b) {
    return fold(a) == fold(b);
}

bool contains_any_case(std::string_view text, std::string_view word) {
    return !std::ranges::search(text, word, same_letter).empty();
}

// The renderers that draw on the CPU: Mesa's llvmpipe and softpipe (and the "swrast" of older
// Mesa), the X server's "Software Rasterizer", Google's SwiftShader and Windows' WARP (the
// Basic Render Driver that WSL's D3D12 renderer shows under).
bool software_renderer(std::string_view renderer) {
    static constexpr std::array<std::string_view, 7> names = {
        "llvmpipe",    "softpipe",           "swrast", "software rasterizer", "software renderer",
        "swiftshader", "basic render driver"};
    return std::ranges::any_of(
        names, [&](std::string_view name) { return contains_any_case(renderer, name); });
}

bool says_yes(const char* value) {
    if (!value || !*value) {
        return false;
    }
    static constexpr std::array<std::string_view, 6> no = {"0", "n", "no", "f", "false", "off"};
    return std::ranges::none_of(no, [&](std::string_view word) {
        return std::ranges::equal(std::string_view(value), word, same_letter);
    });
}

// The renderer as the one line shows it: a driver's string with a line break or other control
// character in it must not break the line.
std::string printable(std::string_view text) {
    std::string out(text);
    std::ranges::replace_if(
        out, [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    return out;
}

} // namespace

std::optional<std::string> software_rendering_notice(std::optional<std::string_view> renderer,
                                                     const char* libgl_always_software) {
    const bool has_renderer = renderer && !renderer->empty();
    const bool forced = says_yes(libgl_always_software);
    if (has_renderer && !forced && !software_renderer(*renderer)) {
        return std::nullopt;
    }
    std::string why = has_renderer ? fmt::format("GL renderer: {}", printable(*renderer))
                                   : std::string("no GL renderer found");
    if (forced) {
        why = fmt::format("LIBGL_ALWAYS_SOFTWARE is set; {}", why);
    }
    return fmt::format("The display renders in software ({}), so the pills keep still; a display "
                       "that renders with a GPU shows their motion.",
                       why);
}

} // namespace pilloscope::platform
