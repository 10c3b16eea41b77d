#pragma once
// Decoding a PNG file into straight RGBA pixels.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace pilloscope::embed {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string pixels; // width * height * 4 bytes, rows top to bottom
};

// Any PNG colour type is converted to 8-bit RGBA; an unreadable or invalid file gives
// libpng's message.
[[nodiscard]] std::expected<RgbaImage, std::string>
read_png_rgba(const std::filesystem::path& file);

} // namespace pilloscope::embed
