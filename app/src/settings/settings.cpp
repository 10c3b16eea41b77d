#include "settings/settings.hpp"

#include <algorithm>

#include <pilloscope/base/unicode.hpp>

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

Settings get_settings(const App& app) {
    Config config = app.core.load_config();
    return Settings{app.core.hooks_installed(), config.sessions,        config.idle_hours,
                    std::move(config.editor),   std::move(config.scan), std::move(config.projects)};
}

std::expected<void, std::string> save_settings(const App& app, bool sessions,
                                               std::int64_t idle_hours, std::string_view editor) {
    Config config = app.core.load_config();
    config.sessions = sessions;
    config.idle_hours = std::clamp(idle_hours, min_idle_hours, max_idle_hours);
    // The page sends the field as typed; a text that is not UTF-8 has no white space to trim
    // and is kept out rather than stored.
    if (is_valid_utf8(editor)) {
        if (std::string_view trimmed = trim(editor); !trimmed.empty()) {
            config.editor = trimmed;
        }
    }
    if (auto saved = app.core.save_config(config); !saved) {
        return saved;
    }
    push_now(app);
    return {};
}

std::expected<void, std::string> set_session_hooks(const App& app, bool on) {
    if (auto changed = app.core.set_hooks(on); !changed) {
        return changed;
    }
    refresh_tray(app);
    return {};
}

} // namespace pilloscope
