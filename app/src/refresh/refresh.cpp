#include "refresh/refresh.hpp"

#include "hud/hud_window.hpp"
#include "shared_state.hpp"
#include "tray/tray_locks.hpp"
#include "tray/tray_names.hpp"
#include "tray/update_tray.hpp"

namespace pilloscope {
namespace {

std::vector<LoopStatus> read_statuses(const App& app) {
    return app.core.read_all(app.core.load_config());
}

std::string list_text(const App& app, const std::vector<LoopStatus>& statuses) {
    return dump_compact(app.core.list_json(statuses));
}

} // namespace

void tray_pass(const App& app, const std::vector<LoopStatus>& statuses,
               const std::string& statuses_json) {
    if (!app.platform.has_tray(tray_id)) {
        return;
    }
    auto lock = lock_tray_shown(app);
    update_tray(app, app.states.tray_shown.value, statuses, statuses_json);
}

void tray_pass(const App& app, const std::vector<LoopStatus>& statuses) {
    tray_pass(app, statuses, list_text(app, statuses));
}

void refresher_pass(const App& app) {
    if (app.platform.has_window(hud_label)) {
        fit_window(app, hud_label);
    }
    auto statuses = read_statuses(app);
    // Serialised once: the page's event and the tray's menu signature share the text.
    std::string json = list_text(app, statuses);
    (void)emit_event(app, "loops", json);
    tray_pass(app, statuses, json);
}

void refresher_thread(const App& app, const std::function<void()>& after_first_pass) {
    refresher_pass(app);
    if (after_first_pass) {
        after_first_pass();
    }
    while (app.runtime.sleep(refresher_pause)) {
        refresher_pass(app);
    }
}

void git_fetcher_pass(const App& app) {
    for (const auto& folder : app.core.project_paths(app.core.load_config())) {
        app.core.git_fetch(folder);
    }
}

void git_fetcher_thread(const App& app) {
    do {
        git_fetcher_pass(app);
    } while (app.runtime.sleep(git_fetcher_pause));
}

void push_now(const App& app) {
    auto statuses = read_statuses(app);
    (void)emit_event(app, "loops", list_text(app, statuses));
    refresh_tray(app);
}

void refresh_tray(const App& app) {
    spawn_or_die(app.runtime, "refresh_tray", [&app] {
        if (!app.platform.has_tray(tray_id)) {
            return;
        }
        tray_pass(app, read_statuses(app));
    });
}

} // namespace pilloscope
