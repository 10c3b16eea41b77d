#pragma once
// The about and settings windows that the menus open.

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

inline constexpr const char* about_label = "about";
inline constexpr const char* settings_label = "settings";

// about.html, "About Pilloscope", 340 x 630; settings.html, "Pilloscope Settings", 440 x 680.
// Both are ordinary windows, centred and focused, that cannot be resized, minimised or
// maximised; their close button works.
[[nodiscard]] platform::WindowOptions about_window();
[[nodiscard]] platform::WindowOptions settings_window();

// Focuses the window with the options' label when it exists (not reloaded, moved or resized);
// otherwise creates it and gives it the focus. Failures are dropped. Main thread only, so one
// window per label.
void open_or_focus(const App& app, const platform::WindowOptions& options);

} // namespace pilloscope
