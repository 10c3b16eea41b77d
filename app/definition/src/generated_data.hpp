#pragma once
// Constant data that the build generates from files of the source tree.

#include <cstdint>
#include <span>
#include <string_view>

namespace pilloscope::generated {

// The pixels of icons/32x32.png, 32 x 32 straight RGBA.
[[nodiscard]] std::span<const std::uint8_t> default_window_icon_rgba();

// The page scripts, as written in scripts/.
[[nodiscard]] std::string_view bridge_script();
[[nodiscard]] std::string_view updater_script();

} // namespace pilloscope::generated
