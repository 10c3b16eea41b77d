#pragma once
// The application handle that commands, menu handlers and threads share. It lives as long
// as the process.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/platform.hpp>

#include "focus/launcher.hpp"
#include "runtime.hpp"
#include "shared_state.hpp"
#include <pilloscope/core.hpp>

namespace pilloscope {

// The monitoring core's entry points, as function objects so that tests substitute them.
struct CoreFunctions {
    std::function<Config()> load_config;
    std::function<std::vector<LoopStatus>(const Config&)> read_all;
    std::function<std::vector<std::string>(const Config&)> project_paths;
    std::function<void(std::string_view)> git_fetch;
    // The list as the "loops" event carries it.
    std::function<platform::Json(const std::vector<LoopStatus>&)> list_json;
    std::function<std::vector<std::string>(const Config&)> dismissed_now;
    std::function<std::expected<void, std::string>()> restore_dismissed;
    std::function<std::optional<std::string>(const Config&, std::string_view id)> watched;
    // Records a dismissal; its failure is the caller's to drop.
    std::function<std::expected<void, std::string>(std::string_view id)> dismiss;
    std::function<std::filesystem::path()> config_path;
    // Changes the configuration as the file holds it when it is written.
    std::function<std::expected<void, std::string>(const std::function<void(Config&)>&)>
        change_config;
    std::function<bool()> hooks_installed;
    std::function<std::expected<void, std::string>(bool on)> set_hooks;
};

// The core library's own functions.
[[nodiscard]] CoreFunctions core_functions();

// Sees every event the program sends; the same observer, given to the pages' bridge, sees
// every call a page makes. Only tests set one.
using Observer = platform::PageObserver;

struct Updates;

struct App {
    platform::Platform& platform;
    CoreFunctions core;
    Runtime runtime;
    SharedStates& states;
    std::string version;
    Observer observer;
    // Opens folders, files and addresses and finds a session's terminal; none in tests
    // that do not reach it.
    std::shared_ptr<const Launcher> launcher = nullptr;
    // The update facility and the dialogs it reports through; none in tests that need none.
    std::shared_ptr<Updates> updates = {};
};

// Sends an event to every page; failures are the caller's to ignore.
platform::Status emit_event(const App& app, std::string_view event, std::string payload_json);

} // namespace pilloscope
