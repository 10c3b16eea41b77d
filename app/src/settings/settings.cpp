/*
 * Moves settings between the configuration and the settings page. get_settings and settings_json
 * build what the page reads. save_settings and set_session_hooks write changes, then bring the
 * list and the tray up to date.
 */
#include "settings/settings.hpp"

#include <algorithm>

#include <pilloscope/base/unicode.hpp>

#include "dialogs/save_failures.hpp"
#include "refresh/refresh.hpp"

namespace pilloscope {

platform::Json settings_json(const Settings& settings) {
    platform::Json json = platform::Json::object();
    json["hooks"] = settings.hooks;
    json["sessions"] = settings.sessions;
    json["idle_hours"] = settings.idle_hours;
    json["editor"] = settings.editor;
    json["scan"] = settings.scan;
    json["projects"] = settings.projects;
    return json;
}

// The hooks flag is read from the core's installation check, not from the configuration.
Settings get_settings(const App& app) {
    Config config = app.core.load_config();
    return Settings{app.core.hooks_installed(), config.sessions,        config.idle_hours,
                    std::move(config.editor),   std::move(config.scan), std::move(config.projects)};
}

std::expected<void, std::string> save_settings(const App& app, const SettingsChange& change) {
    // The lambda edits the configuration as it is loaded at write time, so fields the change
    // leaves unset keep the file's current values.
    auto saved = app.core.change_config([&change](Config& config) {
        if (change.sessions) {
            config.sessions = *change.sessions;
        }
        if (change.idle_hours) {
            // An out-of-range value is held to the range: 0 becomes 1 and 500 becomes 168.
            config.idle_hours = std::clamp(*change.idle_hours, min_idle_hours, max_idle_hours);
        }
        // The page sends the field as typed; a text that is not UTF-8 has no white space to
        // trim and is kept out rather than stored.
        if (change.editor && is_valid_utf8(*change.editor)) {
            // An editor of only white space leaves the stored editor as it was.
            if (std::string_view trimmed = trim(*change.editor); !trimmed.empty()) {
                config.editor = trimmed;
            }
        }
    });
    // The save is reported before the early return, so a failed save still gets its notice.
    report_save(app, settings_change, app.core.config_path(), saved);
    if (!saved) {
        return saved;
    }
    push_now(app);
    return {};
}

std::expected<void, std::string> set_session_hooks(const App& app, bool on) {
    if (auto changed = app.core.set_hooks(on); !changed) {
        return changed;
    }
    // Only the tray is refreshed; no list is pushed.
    refresh_tray(app);
    return {};
}

} // namespace pilloscope
