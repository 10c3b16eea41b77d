/*
 * Builds the application menu as two submenus, "Pilloscope" and "Window". Items that need routing
 * get their ids from menu_id and their texts from the constants the tray menu also uses, so a
 * click here reaches on_menu like the matching tray item. The other items are the platform's
 * standard items. The shown body has no error path and always returns a menu.
 */
#include "menus/app_menu.hpp"

#include "menu_ids/menu_route.hpp"
#include "menu_ids/menu_texts.hpp"

namespace pilloscope {

std::expected<platform::Menu, std::string> app_menu(const App&) {
    using platform::StandardItem;
    // Kept in its own variable so the accelerator is set before the item is copied into the
    // submenu's list.
    auto settings =
        platform::menu_item(menu_id(MenuAction::settings), std::string(settings_item_text));
    settings.accelerator = "CmdOrCtrl+,";
    // The empty id makes route_menu answer none, so clicking the submenu title routes nowhere.
    auto program = platform::menu_submenu(
        "", "Pilloscope",
        {platform::menu_item(menu_id(MenuAction::about), std::string(about_item_text)),
         platform::menu_item(menu_id(MenuAction::check_updates),
                             std::string(check_updates_item_text)),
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
