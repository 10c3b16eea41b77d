#include "tray.hpp"

namespace pilloscope {

std::expected<platform::Menu, std::string>
tray_menu(const App&, const std::vector<LoopStatus>& statuses, std::size_t) {
    platform::Menu menu;
    if (statuses.empty()) {
        menu.entries.push_back(platform::menu_item("none", "No loops or sessions found", false));
    }
    menu.entries.push_back(platform::menu_separator());
    menu.entries.push_back(platform::menu_item("settings", "Settings\u2026"));
    menu.entries.push_back(platform::menu_item("quit", "Quit Pilloscope"));
    return menu;
}

void update_tray(const App&, TrayShown&, const std::vector<LoopStatus>&) {
    // The tray keeps its first look and menu; colour, pulse and per-pill menus are not
    // drawn from the statuses yet.
}

} // namespace pilloscope
