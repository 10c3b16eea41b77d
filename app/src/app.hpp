#pragma once
// The application handle that commands, menu handlers and threads share. It lives as long
// as the process.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/platform.hpp>

#include "runtime.hpp"
#include "shared_state.hpp"
#include <pilloscope/core.hpp>

namespace pilloscope {

// The monitoring core's entry points, as function objects so that tests substitute them.
struct Monitor {
    std::function<Config()> load_config;
    std::function<std::vector<LoopStatus>(const Config&)> read_all;
    std::function<std::vector<std::string>(const Config&)> project_paths;
    std::function<void(std::string_view)> git_fetch;
    std::function<std::string(const std::vector<LoopStatus>&)> to_json;
};

// The core library's own functions.
[[nodiscard]] Monitor core_monitor();

// Sees every event the program sends and every command a page calls; only tests set one.
using Observer = std::function<void(std::string_view kind, std::string_view name,
                                    std::string_view window, std::string_view json)>;

struct Updates;

struct App {
    platform::Platform& platform;
    Monitor monitor;
    Runtime runtime;
    SharedStates& states;
    std::string version;
    Observer observer;
    // The update facility and the dialogs it reports through; none in tests that need none.
    std::shared_ptr<Updates> updates = {};
};

// Sends an event to every page; failures are the caller's to ignore.
platform::Status emit_event(const App& app, std::string_view event, std::string payload_json);

} // namespace pilloscope
