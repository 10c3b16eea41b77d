/*
 * Draws a dot or a ring of the given diameter, centred on a square RGBA image, with a one-pixel
 * soft edge; pixels outside the shape stay all zero.
 */
#include "tray_image.hpp"

#include <algorithm>
#include <cmath>

namespace pilloscope {

platform::Image disc(std::uint32_t size, Rgb colour, DiscForm form, double diameter) {
    platform::Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
    auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    double centre = size * 0.5;
    double radius = diameter * 0.5;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            double dx = (x + 0.5) - centre;
            double dy = (y + 0.5) - centre;
            double d = std::sqrt(dx * dx + dy * dy);
            // Coverage falls linearly from 1 to 0 across the pixel that straddles the outer
            // radius.
            double a = clamp(radius - d + 0.5);
            if (form == DiscForm::ring) {
                a = std::min(a, clamp(d - (radius - 2.5) + 0.5));
            }
            if (a <= 0) {
                continue;
            }
            std::uint8_t* pixel = &image.rgba[(std::size_t{y} * size + x) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            // Coverage is truncated into 0..255, so half coverage gives 127.
            pixel[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0, 0.0, 255.0));
        }
    }
    return image;
}

} // namespace pilloscope
