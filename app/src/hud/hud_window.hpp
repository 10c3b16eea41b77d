#pragma once
// The HUD window "main": its page covers one whole display, while the window itself covers only
// its pills with their glow; it floats above the desktop's panels.

#include <optional>
#include <string>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

inline constexpr const char* hud_label = "main";

struct ChosenDisplay {
    platform::Display display;
    std::string label;
};

// A display's name, or "Display <n>" with its place in the list counted from 1.
[[nodiscard]] std::string display_label(const platform::Display& display, std::size_t index);

// The display named by the layout's "display" text (first exact label match), else the
// primary display, else the first listed one; nothing when the list cannot be had or is empty.
[[nodiscard]] std::optional<ChosenDisplay> hud_monitor(const App& app, std::string_view window);

// Lays the window's page out over its display and makes the window cover the bounding box of
// the pills last reported, glow included (the whole display while the page drags, one pixel
// with no pills). Asking for what was asked last costs no main-thread wake-up. Failures are
// ignored: the next refresh tries again.
void fit_window(const App& app, std::string_view window);

// Keeps the window above every other one, the panels included. Failures are ignored.
void raise_above_menu_bar(const App& app, std::string_view window);

} // namespace pilloscope
