#pragma once
// What a clicked menu item's id asks for.

#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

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

} // namespace pilloscope
