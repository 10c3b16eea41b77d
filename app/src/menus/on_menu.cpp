/*
 * Turns a clicked menu item's id into one operation. route_menu parses the id, and the switch
 * calls the matching part of the program with the parsed argument. Every outcome is discarded, so
 * a failure leaves only what report_save or the operation itself shows.
 */
#include "menus/on_menu.hpp"

#include "dialogs/save_failures.hpp"
#include "hud/hud_window.hpp"
#include "layout/layout.hpp"
#include "menu_ids/menu_route.hpp"
#include "pills/focus_project.hpp"
#include "pills/pill_operations.hpp"
#include "refresh/refresh.hpp"
#include "updates/check_updates.hpp"
#include "windows/about_and_settings.hpp"

namespace pilloscope {
namespace {

void toggle_hud(const App& app) {
    if (app.platform.has_window(hud_label)) {
        auto visible = app.platform.is_visible(hud_label);
        // An unreadable visibility (an empty result) falls through to hide, so the window is shown
        // only when it is known to be hidden.
        if (visible && !*visible) {
            (void)app.platform.show(hud_label);
        } else {
            (void)app.platform.hide(hud_label);
        }
    }
    // This runs even when there is no HUD window, so the tray's item state still catches up.
    refresh_tray(app);
}

} // namespace

// The route is computed once and its argument is passed on byte for byte. Ids that route_menu
// rejects end here with no effect.
void on_menu(const App& app, const std::string& id) {
    auto route = route_menu(id);
    if (!route) {
        return;
    }
    switch (route->action) {
    case MenuAction::hud:
        toggle_hud(app);
        break;
    case MenuAction::quit:
        app.platform.exit(0);
        break;
    case MenuAction::about:
        open_or_focus(app, about_window());
        break;
    case MenuAction::settings:
        open_or_focus(app, settings_window());
        break;
    case MenuAction::restore:
        // A failed restore write is reported as a restoration notice, but the list is still pushed
        // so the pages match whatever was saved.
        report_save(app, restoration, dismissed_path(), app.core.restore_dismissed());
        push_now(app);
        break;
    // The argument becomes the key's value unchanged: "arrange:x" sets "arrange" to "x", and
    // "arrange:" sets it to an empty text.
    case MenuAction::arrange:
        report_save(app, pill_places, layout_path(),
                    set_layout_key(app, "arrange", route->argument));
        break;
    case MenuAction::display:
        report_save(app, pill_places, layout_path(),
                    set_layout_key(app, "display", route->argument));
        break;
    // The "loop:" prefix routes here; the argument is a loop's or a session's id.
    case MenuAction::focus:
        (void)focus_project(app, route->argument);
        break;
    case MenuAction::refresh:
        // The fetch may take as long as the remote does, so it runs as a task; the outcome of
        // a menu action is dropped.
        (void)app.runtime.spawn("refresh_loop",
                                [&app, id = route->argument] { (void)refresh_loop(app, id); });
        // The argument is copied into the lambda because route is local to this call and is gone
        // before the task runs.
        break;
    case MenuAction::dismiss:
        (void)dismiss_loop(app, route->argument);
        break;
    case MenuAction::check_updates:
        start_check_updates(app, CheckKind::manual);
        break;
    }
}

} // namespace pilloscope
