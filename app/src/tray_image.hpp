#pragma once
// Tray pictures drawn in memory: dots and rings in the tray palette.

#include <cstdint>

#include <pilloscope/platform/types.hpp>

#include "shared_state.hpp"

namespace pilloscope {

inline constexpr Rgb tray_green{0x30, 0xD1, 0x58};
inline constexpr Rgb tray_amber{0xFF, 0xB0, 0x20};
inline constexpr Rgb tray_red{0xFF, 0x45, 0x3A};
inline constexpr Rgb tray_blue{0x4A, 0x80, 0xFF};
inline constexpr Rgb tray_grey{0x8E, 0x8E, 0x93};

enum class DiscForm { dot, ring };

// A size x size image with a dot (or a 2.5 px ring ending at the outer radius) of the given
// outer diameter centred on it, with a one-pixel soft edge.
[[nodiscard]] platform::Image disc(std::uint32_t size, Rgb colour, DiscForm form, double diameter);

} // namespace pilloscope
