/*
 * Decodes a PNG file through libpng's simplified API, returning libpng's own message on any
 * failure.
 */
#include "png_rgba.hpp"

#include <cstring>
#include <memory>

#include <png.h>

namespace pilloscope::embed {
namespace {

struct ImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

} // namespace

std::expected<RgbaImage, std::string> read_png_rgba(const std::filesystem::path& file) {
    png_image image;
    // The simplified API needs a zeroed struct with its version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Frees libpng's reading state on every path out, also after a failed read.
    const std::unique_ptr<png_image, ImageFree> owner(&image);
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        return std::unexpected(std::string(image.message));
    }
    // The format is set before sizing so that PNG_IMAGE_SIZE gives width * height * 4, such as 24
    // bytes for a 3 by 2 image.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, std::string(PNG_IMAGE_SIZE(image), '\0')};
    // A row stride of 0 packs the rows without padding.
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        return std::unexpected(std::string(image.message));
    }
    return out;
}

} // namespace pilloscope::embed
