#include "hud/hud_shape.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace pilloscope {
namespace {

double clamp_pixels(double value) {
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return std::fmin(std::fmax(value, low), high);
}

} // namespace

std::vector<platform::Rect> visible_parts(const std::vector<HitRect>& rects, double scale) {
    std::vector<platform::Rect> parts;
    if (!std::isfinite(scale) || scale <= 0) {
        return parts;
    }
    parts.reserve(rects.size());
    for (const auto& r : rects) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
            !std::isfinite(r.height)) {
            continue;
        }
        double left = clamp_pixels(std::floor((r.x - pill_glow) * scale));
        double top = clamp_pixels(std::floor((r.y - pill_glow) * scale));
        double right = clamp_pixels(std::ceil((r.x + std::fmax(r.width, 0) + pill_glow) * scale));
        double bottom = clamp_pixels(std::ceil((r.y + std::fmax(r.height, 0) + pill_glow) * scale));
        parts.push_back(
            {{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
             {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}});
    }
    return parts;
}

} // namespace pilloscope
