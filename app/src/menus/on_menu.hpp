#pragma once
// The one router for clicked items of the tray menu and the application menu.

#include <string>

#include "app.hpp"

namespace pilloscope {

// Acts on a clicked item's id (see route_menu), on the main thread; ids it does not know are
// ignored and every failure is dropped. "hud" shows or hides "main" (hidden when its
// visibility cannot be told) and then refreshes the tray, also without a window.
void on_menu(const App& app, const std::string& id);

} // namespace pilloscope
