#pragma once
// What the running copy holds of the single-instance guard.

#include <functional>
#include <string>
#include <vector>

namespace pilloscope {

// Called for every later launch with its arguments and working folder.
using SecondLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

struct InstanceHold {
    // Starts answering later launches; the callback runs on the guard's own thread.
    std::function<void(SecondLaunch)> listen;
    // Stops answering and removes the guard's socket. Called once, after the event loop.
    std::function<void()> release;
};

} // namespace pilloscope
