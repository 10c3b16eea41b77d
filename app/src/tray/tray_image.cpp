/*
 * Draws tray pictures into zeroed RGBA buffers: disc gives each pixel an alpha from its centre's
 * distance to the circle's edge, and tray_image draws a 20 px disc and, for a pulse frame, lays
 * over it a fading ring whose radius grows with the phase.
 */
#include "tray/tray_image.hpp"

#include <algorithm>
#include <cmath>

namespace pilloscope {
namespace {

double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

std::uint8_t to_alpha(double coverage) {
    // Truncated toward zero, as the pixel rows of the tray are defined.
    return static_cast<std::uint8_t>(std::clamp(coverage * 255.0, 0.0, 255.0));
}

// Distance of a pixel's centre from the image centre.
double distance(std::uint32_t x, std::uint32_t y, double centre) {
    double dx = (x + 0.5) - centre;
    double dy = (y + 0.5) - centre;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

platform::Image disc(std::uint32_t size, Rgb colour, DiscForm form, double diameter) {
    platform::Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
    double centre = size * 0.5;
    double radius = diameter * 0.5;
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            double d = distance(x, y, centre);
            // Coverage falls linearly across one pixel: with radius 10, a centre at distance 9.5
            // gives 1, at 10 gives 0.5 (alpha 127) and at 10.5 gives 0, which leaves the pixel
            // untouched.
            double a = clamp01(radius - d + 0.5);
            if (form == DiscForm::ring) {
                // The second clamp cuts away the inside: it is 0 at distance radius - 3 and 1 at
                // radius - 2, so with radius 10 the ring runs from about 7.5 to 10.
                a = std::min(a, clamp01(d - (radius - 2.5) + 0.5));
            }
            if (a <= 0) {
                continue;
            }
            std::uint8_t* pixel = &image.rgba[(std::size_t{y} * size + x) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            pixel[3] = to_alpha(a);
        }
    }
    return image;
}

platform::Image tray_image(Rgb colour, DiscForm form, Ripple ripple, double phase) {
    platform::Image image = disc(tray_icon_size, colour, form, 20);
    if (ripple == Ripple::none) {
        return image;
    }
    double x = std::clamp(phase, 0.0, 1.0);
    // The ring starts at the dot's edge (radius 10) and spreads to 17.5 at phase 1 while its
    // strength fades from 0.7 to 0; phase 0.5 gives radius 13.75 and a peak alpha of 89.
    double r = 7.5 * x + 10;
    double strength = (1 - x) * 0.7;
    double centre = tray_icon_size * 0.5;
    for (std::uint32_t py = 0; py < tray_icon_size; ++py) {
        for (std::uint32_t px = 0; px < tray_icon_size; ++px) {
            // Full strength within 0.25 px of the ring's radius, none beyond 1.25 px.
            double a = clamp01(1.25 - std::abs(distance(px, py, centre) - r)) * strength;
            if (a <= 0) {
                continue;
            }
            std::uint8_t* pixel = &image.rgba[(std::size_t{py} * tray_icon_size + px) * 4];
            pixel[0] = colour.red;
            pixel[1] = colour.green;
            pixel[2] = colour.blue;
            // The larger alpha wins, so the ripple never makes the dot beneath it fainter.
            pixel[3] = std::max(pixel[3], to_alpha(a));
        }
    }
    return image;
}

} // namespace pilloscope
