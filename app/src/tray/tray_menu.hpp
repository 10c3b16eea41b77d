#pragma once
// The menu of the tray icon: one submenu per pill, then the program's commands.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <pilloscope/platform/types.hpp>
#include <pilloscope/base/status.hpp>

#include "app.hpp"

namespace pilloscope {

// The disabled line at the top of a pill's submenu: "ended {} · {}" from the recap when there
// is one, else the detail without its first " · " piece (empty for a one-piece detail).
[[nodiscard]] std::string pill_info(const LoopStatus& status);

// The whole tray menu for the statuses (in list order) and the number of dismissed ids. Reads
// the configured editor, UpdateFound (locked only while its entry is made), the HUD window's
// visibility and the "Arrange Pills" submenu. Errors come only from the submenu.
[[nodiscard]] std::expected<platform::Menu, std::string>
tray_menu(const App& app, const std::vector<LoopStatus>& statuses, std::size_t dismissed);

} // namespace pilloscope
