/*
 * Turns the pills' hit rectangles into whole-pixel window shapes. grown_parts widens each finite
 * rectangle by a reach, snaps it outward and clamps it to int32 pixel bounds. bounding_box then
 * folds those parts into one enclosing rectangle. fit_window calls them in that order, so the box
 * is built from parts whose positions and sizes already fit the platform's integer types.
 */
#include "hud/hud_shape.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pilloscope {
namespace {

// Keeps the later casts to int32_t defined: a value such as 3e10 becomes 2147483647, and -3e10
// becomes -2147483648.
double clamp_pixels(double value) {
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return std::fmin(std::fmax(value, low), high);
}

} // namespace

std::vector<platform::Rect> grown_parts(const std::vector<HitRect>& rects, double reach) {
    std::vector<platform::Rect> parts;
    parts.reserve(rects.size());
    for (const auto& r : rects) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
            !std::isfinite(r.height)) {
            continue;
        }
        double left = clamp_pixels(std::floor(r.x - reach));
        double top = clamp_pixels(std::floor(r.y - reach));
        // A negative width counts as 0. With x = 10, width = -5 and reach 16, left is floor(-6) =
        // -6 and right is ceil(26) = 26, a 32-pixel part.
        double right = clamp_pixels(std::ceil(r.x + std::fmax(r.width, 0) + reach));
        double bottom = clamp_pixels(std::ceil(r.y + std::fmax(r.height, 0) + reach));
        // After clamping, right - left is at most 2147483647 - (-2147483648) = 4294967295, so each
        // size fits uint32_t.
        parts.push_back(
            {{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
             {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}});
    }
    return parts;
}

std::optional<platform::Rect> bounding_box(const std::vector<platform::Rect>& parts) {
    if (parts.empty()) {
        return std::nullopt;
    }
    // The int64 accumulators let position plus size, up to about 6.4e9, be summed without
    // overflow.
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right;
    for (const auto& p : parts) {
        left = std::min<std::int64_t>(left, p.position.x);
        top = std::min<std::int64_t>(top, p.position.y);
        right = std::max<std::int64_t>(right, std::int64_t{p.position.x} + p.size.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{p.position.y} + p.size.height);
    }
    // Parts at opposite extremes can span more than uint32_t holds, so each span is capped at its
    // maximum.
    constexpr std::int64_t widest = std::numeric_limits<std::uint32_t>::max();
    return platform::Rect{{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
                          {static_cast<std::uint32_t>(std::min(right - left, widest)),
                           static_cast<std::uint32_t>(std::min(bottom - top, widest))}};
}

} // namespace pilloscope
