#pragma once
// The application menu: "Pilloscope" and "Window". Linux desktops show no application menu
// bar, so the platform turns its accelerators and standard items into key bindings on the
// program's windows.

#include <expected>
#include <string>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

// Built once at start; the items with ids ("about", "check_updates", "settings" with
// "CmdOrCtrl+,") go to on_menu like the tray's items of the same meaning.
[[nodiscard]] std::expected<platform::Menu, std::string> app_menu(const App& app);

} // namespace pilloscope
