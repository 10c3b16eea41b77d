/*
 * Prepares the running copy on the main thread. It readies the HUD window when present, creates
 * the tray icon with a grey ring and an initial menu, then starts the background threads. A later
 * launch of the program brings the HUD forward and refreshes the tray.
 */
#include "startup/setup.hpp"

#include "dialogs/hooks_offer.hpp"
#include "hud/click_through.hpp"
#include "hud/hud_window.hpp"
#include "refresh/refresh.hpp"
#include "tray/pulse_thread.hpp"
#include "tray/tray_image.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_names.hpp"
#include "updates/update_timer.hpp"

namespace pilloscope {

std::expected<void, std::string> setup_app(const App& app, std::function<void()> up) {
    if (app.platform.has_window(hud_label)) {
        raise_above_menu_bar(app, hud_label);
    }
    if (app.platform.has_window(hud_label)) {
        shape_hud(app);
        // A page whose web process ended has lost every list it was sent.
        (void)app.platform.on_page_lost(hud_label, [&app] { forget_sent_list(app); });
    }

    platform::TrayOptions tray;
    tray.id = tray_id;
    tray.icon = disc(36, tray_grey, DiscForm::ring, 20);
    tray.tooltip = product_name;
    // An empty status list gives the menu its placeholder entry. A failure here or when creating
    // the tray returns before any thread starts, so no thread runs without a tray.
    auto menu = tray_menu(app, {}, 0);
    if (!menu) {
        return std::unexpected(menu.error());
    }
    tray.menu = std::move(*menu);
    if (auto created = app.platform.create_tray(tray); !created) {
        return std::unexpected(created.error());
    }

    // Each thread captures app by reference, so app must outlive them all.
    spawn_or_die(app.runtime, "git_fetcher", [&app] { git_fetcher_thread(app); });
    spawn_or_die(app.runtime, "pulse", [&app] { pulse_thread(app); });
    spawn_or_die(app.runtime, "hooks_offer", [&app] { hooks_offer_thread(app); });
    spawn_or_die(app.runtime, "update_timer", [&app] { update_timer_thread(app); });
    spawn_or_die(app.runtime, "refresher", [&app, up] { refresher_thread(app, up); });
    return {};
}

void on_second_instance(const App& app, const std::vector<std::string>&, const std::string&) {
    if (app.platform.has_window(hud_label)) {
        (void)app.platform.show(hud_label);
        (void)app.platform.focus(hud_label);
    }
    refresh_tray(app);
}

} // namespace pilloscope
