/*
 * Builds the "Arrange Pills" submenu afresh on each call: a check item per arrangement, ticked
 * from the layout file, then, when the HUD window exists and two or more displays are listed, a
 * check item per display, ticked where its label matches the HUD's display.
 */
#include "tray/arrange_menu.hpp"

#include <array>
#include <utility>

#include "hud/hud_window.hpp"
#include "hud/layout_file.hpp"
#include "menu_ids/menu_route.hpp"

namespace pilloscope {
namespace {

// Each value goes into the menu id and is compared with the layout's "arrange"; the text is only
// shown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> arrangements = {{
    {"free", "Free (Drag Pills Anywhere)"},
    {"top", "Line Across the Top"},
    {"bottom", "Line Across the Bottom"},
    {"left", "Line Down the Left"},
    {"right", "Line Down the Right"},
}};

} // namespace

std::expected<platform::MenuEntry, std::string> arrange_menu(const App& app) {
    LayoutJson layout = load_layout();
    // An unknown "arrange" text ticks no item.
    std::string current = "right";
    if (auto it = layout.find("arrange"); it != layout.end() && it->is_string()) {
        current = it->get<std::string>();
    }
    auto submenu = platform::menu_submenu("arrange", "Arrange Pills", {});
    for (auto [value, text] : arrangements) {
        submenu.children.push_back(platform::menu_check(menu_id(MenuAction::arrange, value),
                                                        std::string(text), current == value));
    }
    if (!app.platform.has_window(hud_label)) {
        return submenu;
    }
    auto displays = app.platform.displays();
    // A failed display query is treated like a single display: no display items.
    if (!displays || displays->size() < 2) {
        return submenu;
    }
    auto hud = hud_monitor(app, hud_label);
    submenu.children.push_back(platform::menu_separator());
    for (std::size_t i = 0; i < displays->size(); ++i) {
        std::string label = display_label((*displays)[i], i);
        // With no display found for the HUD, no display item is ticked.
        bool checked = hud && hud->label == label;
        submenu.children.push_back(
            platform::menu_check(menu_id(MenuAction::display, label), "On " + label, checked));
    }
    return submenu;
}

} // namespace pilloscope
