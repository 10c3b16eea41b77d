/*
 * Binds CoreFunctions to the core library's free functions, one forwarding lambda per member.
 * emit_event shows each event to the observer before handing it to the platform.
 */
#include "app.hpp"

namespace pilloscope {

CoreFunctions core_functions() {
    CoreFunctions core;
    core.load_config = [] { return load_config(); };
    core.read_all = [](const Config& config) { return read_all(config); };
    core.project_paths = [](const Config& config) { return project_paths(config); };
    core.git_fetch = [](std::string_view folder) { git_fetch(folder); };
    core.list_json = [](const std::vector<LoopStatus>& list) { return to_json_value(list); };
    core.dismissed_now = [](const Config& config) { return dismissed_now(config); };
    core.restore_dismissed = [] { return restore_dismissed(); };
    core.watched = [](const Config& config, std::string_view id) { return watched(config, id); };
    core.dismiss = [](std::string_view id) { return dismiss(id); };
    core.config_path = [] { return config_path(); };
    core.change_config = [](const std::function<void(Config&)>& change) {
        return change_config(change);
    };
    core.hooks_installed = [] { return hooks_installed(); };
    core.set_hooks = [](bool on) { return set_hooks(on); };
    return core;
}

platform::Status emit_event(const App& app, std::string_view event, std::string payload_json) {
    if (app.observer) {
        // With exceptions off, a payload that is not valid JSON reaches the observer as a
        // discarded value instead of throwing.
        app.observer("event", event, "", platform::Json::parse(payload_json, nullptr, false));
    }
    // The payload is moved only after the parse above has read it; swapping these two steps would
    // parse an empty string.
    return app.platform.emit(event, std::move(payload_json));
}

} // namespace pilloscope
