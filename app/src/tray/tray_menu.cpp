/*
 * Builds the tray menu as a flat list of entries: an update offer when UpdateFound holds a
 * version, one submenu per status with that pill's actions, then the HUD, arrangement and program
 * commands. Items that act on one pill carry the status id in their menu_id, and pill_info
 * supplies each submenu's disabled summary line.
 */
#include "tray/tray_menu.hpp"

#include <fmt/format.h>

#include <pilloscope/base/unicode.hpp>

#include "hud/hud_window.hpp"
#include "menu_ids/menu_route.hpp"
#include "menu_ids/menu_texts.hpp"
#include "tray/arrange_menu.hpp"
#include "tray/tray_image.hpp"
#include "tray/tray_palette.hpp"

namespace pilloscope {
namespace {

// Separates the pieces of a status's detail and joins the two parts of the recap line.
constexpr std::string_view piece_separator = " \u00B7 ";

bool blank(std::string_view text) {
    return trim(text).empty();
}

platform::MenuEntry pill_submenu(const LoopStatus& status, const std::string& editor) {
    std::vector<platform::MenuEntry> entries;
    std::string info = pill_info(status);
    // Info that is only whitespace counts as none, so the submenu starts at Refresh with no
    // leading separator.
    if (!blank(info)) {
        entries.push_back(
            platform::menu_item("info:" + status.id, info, platform::ItemState::disabled));
        entries.push_back(platform::menu_separator());
    }
    entries.push_back(platform::menu_item(menu_id(MenuAction::refresh, status.id), "Refresh"));
    entries.push_back(platform::menu_item(
        menu_id(MenuAction::focus, status.id),
        status.kind == ItemKind::session ? std::string("Go to Session") : "Open in " + editor));
    entries.push_back(platform::menu_separator());
    entries.push_back(platform::menu_item(menu_id(MenuAction::dismiss, status.id), "Dismiss"));

    auto submenu = platform::menu_submenu("sub:" + status.id,
                                          fmt::format("{} \u2014 {}", status.project, status.task),
                                          std::move(entries));
    StateMark mark = state_mark(status.state);
    // A 16 px mark centred on a 32 px image, coloured and shaped by state_mark.
    submenu.icon = disc(32, mark.colour, mark.form, 16);
    return submenu;
}

} // namespace

std::string pill_info(const LoopStatus& status) {
    if (status.recap) {
        return fmt::format("ended {}{}{}", status.recap->ended, piece_separator,
                           status.recap->summary);
    }
    // For "a · b · c" this yields "b · c"; a detail with no separator gives empty info.
    auto first = status.detail.find(piece_separator);
    if (first == std::string::npos) {
        return {};
    }
    return status.detail.substr(first + piece_separator.size());
}

std::expected<platform::Menu, std::string>
tray_menu(const App& app, const std::vector<LoopStatus>& statuses, std::size_t dismissed) {
    // Read once here and passed to every submenu.
    std::string editor = app.core.load_config().editor;
    platform::Menu menu;
    auto& entries = menu.entries;
    {
        // The lock is held only while the update entry is made; that entry uses the check_updates
        // action.
        std::lock_guard lock(app.states.update_found.mutex);
        if (const auto& version = app.states.update_found.value.version) {
            entries.push_back(
                platform::menu_item(menu_id(MenuAction::check_updates),
                                    fmt::format("Update to Pilloscope {}\u2026", *version)));
            entries.push_back(platform::menu_separator());
        }
    }
    for (const auto& status : statuses) {
        entries.push_back(pill_submenu(status, editor));
    }
    if (statuses.empty()) {
        entries.push_back(platform::menu_item("none", "No loops or sessions found",
                                              platform::ItemState::disabled));
    }
    if (dismissed > 0) {
        entries.push_back(platform::menu_separator());
        entries.push_back(platform::menu_item(
            menu_id(MenuAction::restore),
            fmt::format("Show {} Dismissed Pill{}", dismissed, dismissed == 1 ? "" : "s")));
    }
    entries.push_back(platform::menu_separator());
    // Only a HUD window that exists and reports exactly false gives "Show HUD"; a missing window
    // or a failed query gives "Hide HUD".
    bool hidden = app.platform.has_window(hud_label) &&
                  app.platform.is_visible(hud_label) == std::expected<bool, std::string>(false);
    entries.push_back(
        platform::menu_item(menu_id(MenuAction::hud), hidden ? "Show HUD" : "Hide HUD"));
    auto arrange = arrange_menu(app);
    if (!arrange) {
        // A failed submenu fails the whole menu, and none of the entries built so far is returned.
        return std::unexpected(arrange.error());
    }
    entries.push_back(std::move(*arrange));
    entries.push_back(
        platform::menu_item(menu_id(MenuAction::settings), std::string(settings_item_text)));
    entries.push_back(platform::menu_item(menu_id(MenuAction::check_updates),
                                          std::string(check_updates_item_text)));
    entries.push_back(
        platform::menu_item(menu_id(MenuAction::about), std::string(about_item_text)));
    entries.push_back(platform::menu_separator());
    entries.push_back(platform::menu_item(menu_id(MenuAction::quit), "Quit Pilloscope"));
    return menu;
}

} // namespace pilloscope
