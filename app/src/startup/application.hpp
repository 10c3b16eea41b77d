#pragma once
// The one owner of the running program's state: the shared state objects, the platform, the
// application context, the handle that commands and threads share, and the hold on the
// single-instance guard.

#include <memory>
#include <optional>

#include <pilloscope/definition/definition.hpp>
#include <pilloscope/platform/platform.hpp>

#include "app.hpp"
#include "shared_state.hpp"
#include "startup/instance_hold.hpp"

namespace pilloscope {

struct Application {
    // First, so that the six state objects exist before anything that could reach them.
    SharedStates states;
    InstanceHold instance;
    std::optional<AppContext> context;
    std::unique_ptr<platform::Platform> platform;
    // Refers to the members above; set once they all exist.
    std::optional<App> app;
};

// A fresh owner that is never destroyed: the detached background threads use it until the
// process ends, so no exit-time destructor may take it from under them. Each call makes a
// new one; the program makes exactly one.
[[nodiscard]] Application& make_application();

} // namespace pilloscope
