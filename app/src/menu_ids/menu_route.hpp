#pragma once
// The ids of the menus' items and what a clicked one asks for: one switch over the actions that
// the tray menu and the application menu build their ids from and that the router reads them
// back with.

#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

// Numbered from zero as declared, with no number given: the router counts them so.
enum class MenuAction {
    hud,
    quit,
    about,
    restore,
    settings,
    check_updates,
    arrange,
    display,
    focus,
    refresh,
    dismiss,
};

struct MenuRoute {
    MenuAction action;
    std::string argument; // everything after a prefix's colon, byte for byte; empty otherwise
    bool operator==(const MenuRoute&) const = default;
};

// A fixed id must match whole and case-sensitively; a prefixed id ("arrange:", "display:",
// "loop:", "refresh:", "dismiss:") keeps its argument untrimmed, colons and all, and may have
// an empty one. Any other id (the empty one, those of disabled items and submenus) is none.
[[nodiscard]] std::optional<MenuRoute> route_menu(std::string_view id);

// The id that route_menu routes to `action` with `argument`: a prefixed action's prefix and
// then the argument byte for byte; a fixed action's id alone, whatever the argument.
[[nodiscard]] std::string menu_id(MenuAction action, std::string_view argument = {});

} // namespace pilloscope
