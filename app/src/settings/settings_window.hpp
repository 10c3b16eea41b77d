#pragma once
// The settings window: one at most, opened from the menus.

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

inline constexpr const char* settings_label = "settings";

[[nodiscard]] platform::WindowOptions settings_window_options();

// Focuses the settings window when it is open, else creates it centred and focused. Runs on
// the main thread; failures are dropped.
void open_settings_window(const App& app);

} // namespace pilloscope
