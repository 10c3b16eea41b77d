#pragma once
// The tray icon "loops": its first look, its menu and its updates.

#include <expected>
#include <string>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

inline constexpr const char* tray_id = "loops";
inline constexpr const char* product_name = "Pilloscope";

// The tray menu for the given statuses and number of dismissed items.
[[nodiscard]] std::expected<platform::Menu, std::string>
tray_menu(const App& app, const std::vector<LoopStatus>& statuses, std::size_t dismissed);

// Brings the tray in line with the statuses; the caller holds the TrayShown lock throughout.
// Never called on the main thread. Failures are dropped.
void update_tray(const App& app, TrayShown& shown, const std::vector<LoopStatus>& statuses);

} // namespace pilloscope
