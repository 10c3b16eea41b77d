#pragma once
// The tray's "Arrange Pills" submenu: the five arrangements and, with two or more displays,
// the display the HUD stands on.

#include <expected>
#include <string>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

// Built afresh from the layout file and the display list: the arrangement the layout names is
// checked (a missing or non-text "arrange" counts as "right"), and so is every display whose
// label equals that of the HUD's display. Without the window "main", or with fewer than two
// displays, there are no display items.
[[nodiscard]] std::expected<platform::MenuEntry, std::string> arrange_menu(const App& app);

} // namespace pilloscope
