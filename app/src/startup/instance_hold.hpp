#pragma once
// What the running copy holds of the single-instance guard.

#include <functional>
#include <string>
#include <vector>

#include <pilloscope/platform/single_instance.hpp>

namespace pilloscope {

struct InstanceHold {
    // Starts answering later launches; the callback, called for each with its arguments and
    // working folder, runs on the guard's own thread.
    std::function<void(platform::InstanceGuard::Callback)> listen;
    // Stops answering and removes the guard's socket. Called once, after the event loop.
    std::function<void()> release;
    // Stops answering and gives up the guard's lock and socket, the socket's file kept, for
    // an update's new version to take over; release does nothing after it. Unset, nothing is
    // passed on.
    std::function<platform::InstanceHandles()> pass_on;
};

} // namespace pilloscope
