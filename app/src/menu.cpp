/*
 * Builds the application menu from two standard items, Quit under Pilloscope and Close Window
 * under Window. It also routes clicked ids: "quit" exits with status 0 and "settings" opens the
 * settings window.
 */
#include "menu.hpp"

#include "settings/settings_window.hpp"

namespace pilloscope {

std::expected<platform::Menu, std::string> app_menu(const App&) {
    platform::MenuEntry quit;
    quit.kind = platform::MenuKind::standard;
    quit.standard = platform::StandardItem::quit;
    platform::MenuEntry close;
    close.kind = platform::MenuKind::standard;
    close.standard = platform::StandardItem::close_window;
    return platform::Menu{{platform::menu_submenu("", "Pilloscope", {quit}),
                           platform::menu_submenu("", "Window", {close})}};
}

void on_menu(const App& app, const std::string& id) {
    if (id == "quit") {
        app.platform.exit(0);
    } else if (id == "settings") {
        open_settings_window(app);
    }
}

} // namespace pilloscope
