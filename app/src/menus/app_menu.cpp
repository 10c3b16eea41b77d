#include "menus/app_menu.hpp"

#include "routes/menu_route.hpp"

namespace pilloscope {

std::expected<platform::Menu, std::string> app_menu(const App&) {
    using platform::StandardItem;
    auto settings = platform::menu_item(menu_id(MenuAction::settings), "Settings\u2026");
    settings.accelerator = "CmdOrCtrl+,";
    auto program = platform::menu_submenu(
        "", "Pilloscope",
        {platform::menu_item(menu_id(MenuAction::about), "About Pilloscope"),
         platform::menu_item(menu_id(MenuAction::check_updates), "Check for Updates\u2026"),
         platform::menu_separator(), settings, platform::menu_separator(),
         platform::menu_standard(StandardItem::services), platform::menu_separator(),
         platform::menu_standard(StandardItem::hide),
         platform::menu_standard(StandardItem::hide_others),
         platform::menu_standard(StandardItem::show_all), platform::menu_separator(),
         platform::menu_standard(StandardItem::quit)});
    auto window =
        platform::menu_submenu("", "Window", {platform::menu_standard(StandardItem::close_window)});
    return platform::Menu{{std::move(program), std::move(window)}};
}

} // namespace pilloscope
