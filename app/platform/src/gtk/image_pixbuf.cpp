/*
 * Turns a platform Image into a GdkPixbuf. pixels_fit checks that the buffer holds width×height×4
 * bytes, and image_pixbuf copies those bytes into GBytes, which the pixbuf keeps a reference to.
 */
#include "image_pixbuf.hpp"

namespace pilloscope::platform {

bool pixels_fit(const Image& image) {
    return image.width != 0 && image.height != 0 &&
           image.rgba.size() == std::size_t{image.width} * image.height * 4;
}

GObjectPtr<GdkPixbuf> image_pixbuf(const Image& image) {
    if (!pixels_fit(image)) {
        return {};
    }
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    // Rows are packed with no padding, so the rowstride is width*4; a 10-pixel-wide image has
    // 40-byte rows.
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

} // namespace pilloscope::platform
