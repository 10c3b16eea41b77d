#pragma once
// The only ways to take the tray's two locks. A tray update waits for the main thread while
// it holds them, so the main thread taking either one would deadlock the program; debug
// builds stop at such a call instead.

#include <cassert>
#include <mutex>

#include "app.hpp"

namespace pilloscope {

[[nodiscard]] inline std::unique_lock<std::mutex> lock_tray_shown(const App& app) {
    assert(!app.platform.is_main_thread() && "the main thread must not lock TrayShown");
    return std::unique_lock(app.states.tray_shown.mutex);
}

[[nodiscard]] inline std::unique_lock<std::mutex> lock_tray_pulse(const App& app) {
    assert(!app.platform.is_main_thread() && "the main thread must not lock TrayPulse");
    return std::unique_lock(app.states.tray_pulse.mutex);
}

} // namespace pilloscope
