#pragma once
// The application menu and the one router for clicked menu items.

#include <expected>
#include <string>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

[[nodiscard]] std::expected<platform::Menu, std::string> app_menu(const App& app);

// Acts on a clicked item's id, on the main thread; ids it does not know are ignored.
void on_menu(const App& app, const std::string& id);

} // namespace pilloscope
