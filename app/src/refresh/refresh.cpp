#include "refresh/refresh.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <optional>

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

enum class Sending { always, when_changed };

// Main thread only. The pages get events in the order the main thread sends them, so the list
// is compared, sent and remembered there, and the memory is always of the list a page got last.
void send_list_here(const App& app, const std::string& json, Sending sending) {
    std::lock_guard lock(app.states.list_sent.mutex);
    std::optional<std::string>& sent = app.states.list_sent.value.json;
    if (sending == Sending::when_changed && sent == json) {
        return;
    }
    // A list that did not go out is not remembered, so the next refresh sends it again.
    sent = emit_event(app, "loops", json) ? std::optional(json) : std::nullopt;
}

// Returns once the list was sent, or when the loop is gone and nothing is sent any more.
void send_list(const App& app, std::string json, Sending sending) {
    if (app.platform.is_main_thread()) {
        send_list_here(app, json, sending);
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto sent = done->get_future();
    if (app.platform.post([&app, json = std::move(json), sending, done] {
            send_list_here(app, json, sending);
            done->set_value();
        })) {
        sent.wait();
    }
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
    send_list(app, json, Sending::when_changed);
    tray_pass(app, statuses, json);
}

void refresher_thread(const App& app, const std::function<void()>& up) {
    refresher_pass(app);
    if (up) {
        up();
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
    send_list(app, list_text(app, statuses), Sending::always);
    refresh_tray(app);
}

void forget_sent_list(const App& app) {
    std::lock_guard lock(app.states.list_sent.mutex);
    app.states.list_sent.value.json.reset();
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
