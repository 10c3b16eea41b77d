#pragma once
// Tray pictures drawn in memory as straight-alpha RGBA: dots, rings and ripple frames.

#include <cstdint>

#include <pilloscope/platform/types.hpp>

#include "tray/tray_palette.hpp"

namespace pilloscope {

// The side of the tray icon in pixels.
inline constexpr std::uint32_t tray_icon_size = 36;
// The number of ripple frames in one pulse.
inline constexpr int ripple_frames = 16;

enum class Ripple { none, pulsing };

// A size x size image with a dot (or a 2.5 px ring ending at the outer radius) of the given
// outer diameter centred on it, with a one-pixel soft edge. Pixels the shape touches carry the
// colour even where their alpha truncates to 0; the rest stay all 0. Size 0 gives an empty image.
[[nodiscard]] platform::Image disc(std::uint32_t size, Rgb colour, DiscForm form, double diameter);

// The 36 x 36 tray icon: disc(36, colour, form, 20), with a fading ripple ring around it when
// pulsing. phase in [0, 1) says how far the ripple has spread; values outside are clamped.
[[nodiscard]] platform::Image tray_image(Rgb colour, DiscForm form, Ripple ripple, double phase);

} // namespace pilloscope
