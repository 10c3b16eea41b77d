#pragma once
// The HUD window's shapes, cut from the pills' rectangles: where it takes the pointer, what it
// shows when it cannot be shown whole, and the part of its page the window covers.

#include <optional>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "shared_state.hpp"

namespace pilloscope {

// How far a pill's drawing reaches beyond its hit rectangle, in page pixels: the widest
// blur of its shadows (the blocked pill's glow at its brightest, 16 px). The page's styles
// say the same in src/index.html.
inline constexpr double pill_glow = 16;

// The rectangles (page pixels) grown by `reach` on every side and rounded outward to whole
// pixels. A rectangle with a value that is not a finite number is left out; a negative width
// or height counts as 0. Values beyond the range of pixels are clamped to it.
[[nodiscard]] std::vector<platform::Rect> grown_parts(const std::vector<HitRect>& rects,
                                                      double reach);

// The smallest rectangle that holds every part; nothing for no parts.
[[nodiscard]] std::optional<platform::Rect> bounding_box(const std::vector<platform::Rect>& parts);

} // namespace pilloscope
