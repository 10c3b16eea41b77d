#pragma once
// The program's start, in its fixed order, with every outside dependency as a function
// object so that tests run it on the fake platform.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pilloscope/definition/definition.hpp>
#include <pilloscope/platform/platform.hpp>

#include "app.hpp"
#include "startup/instance_hold.hpp"

namespace pilloscope {

struct Startup {
    // Becomes the running copy (a hold on the guard) or hands over to the copy that runs
    // already (nothing).
    std::function<std::expected<std::optional<InstanceHold>, std::string>(
        std::string_view identifier)>
        claim_instance;
    std::function<std::expected<std::unique_ptr<platform::Platform>, std::string>()> make_platform;
    std::function<AssetTable()> assets;
    std::function<AppContext(AssetTable)> build_context;
    std::function<std::expected<void, std::string>(std::size_t, std::function<void()>)>
        run_with_stack;
    CoreFunctions core;
    Runtime runtime;
    Observer observer;
    std::shared_ptr<const Launcher> launcher;
    // Registers the update facility; without it the program has none.
    std::function<std::shared_ptr<Updates>(const AppContext&)> make_updates;
    // Runs at the end of the start-up step on the main thread, once the windows, the tray and
    // the set-up are up.
    std::function<void(const App&)> started;
    // Runs once the program is up: the windows, the tray and the set-up made, and the first
    // refresh read and handed to the page and the tray. On the refresher's thread.
    std::function<void(const App&)> up;
    // Runs on the main thread once the event loop has ended (Quit, an ending signal, the take
    // down for an update), before the guard is released or passed on.
    std::function<void()> stopping;
    // Ends the process once the event loop has stopped and the guard is released, while the
    // detached threads still use the shared state; without it run_application returns instead.
    std::function<void(int)> end;
};

// Runs the program and returns its exit status: 0 at once when another copy runs. The
// single-instance claim comes first, before any state or the definition is made. Fatal
// start-up failures write their line to standard error and end the process with 101.
[[nodiscard]] int run_application(const Startup& startup);

// The window options for a window of the application definition.
[[nodiscard]] platform::WindowOptions window_options(const WindowDefinition& definition);

} // namespace pilloscope
