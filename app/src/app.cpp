#include "app.hpp"

namespace pilloscope {

Monitor core_monitor() {
    Monitor monitor;
    monitor.load_config = [] { return load_config(); };
    monitor.read_all = [](const Config& config) { return read_all(config); };
    monitor.project_paths = [](const Config& config) { return project_paths(config); };
    monitor.git_fetch = [](std::string_view folder) { git_fetch(folder); };
    monitor.to_json = [](const std::vector<LoopStatus>& list) { return to_json(list); };
    monitor.dismissed_now = [](const Config& config) { return dismissed_now(config); };
    monitor.restore_dismissed = [] { restore_dismissed(); };
    monitor.watched = [](const Config& config, std::string_view id) { return watched(config, id); };
    monitor.dismiss = [](std::string_view id) { return dismiss(id); };
    monitor.config_path = [] { return config_path(); };
    monitor.save_config = [](const Config& config) { return save_config(config); };
    monitor.hooks_installed = [] { return hooks_installed(); };
    monitor.set_hooks = [](bool on) { return set_hooks(on); };
    return monitor;
}

platform::Status emit_event(const App& app, std::string_view event, std::string payload_json) {
    if (app.observer) {
        app.observer("event", event, "", payload_json);
    }
    return app.platform.emit(event, std::move(payload_json));
}

} // namespace pilloscope
