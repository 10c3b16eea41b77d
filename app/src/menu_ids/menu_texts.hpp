#pragma once
// The texts of the items that both the tray menu and the application menu show, so that the
// two never drift apart.

#include <string_view>

namespace pilloscope {

inline constexpr std::string_view settings_item_text = "Settings\u2026";
inline constexpr std::string_view check_updates_item_text = "Check for Updates\u2026";
inline constexpr std::string_view about_item_text = "About Pilloscope";

} // namespace pilloscope
