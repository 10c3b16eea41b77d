#pragma once
// What the HUD window must show when it cannot be shown whole: its pills with their glow.

#include <vector>

#include <pilloscope/platform/types.hpp>

#include "shared_state.hpp"

namespace pilloscope {

// How far a pill's drawing reaches beyond its hit rectangle, in page pixels: the widest
// blur of its shadows (the blocked pill's glow at its brightest, 16 px).
inline constexpr double pill_glow = 16;

// The pills' rectangles (page pixels) grown by the glow on every side and turned into
// physical pixels at `scale`, rounded outward. A rectangle with a value that is not a finite
// number is left out; a negative width or height counts as 0. Values beyond the range of
// physical pixels are clamped to it.
[[nodiscard]] std::vector<platform::Rect> visible_parts(const std::vector<HitRect>& rects,
                                                        double scale);

} // namespace pilloscope
