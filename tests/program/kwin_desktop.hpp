#pragma once
// KDE's compositor for a whole-program test: Debian's kwin_wayland in its virtual mode with its
// own Xwayland, with input sent as a mouse sends it through KWin's fake input device.

#include <filesystem>
#include <optional>
#include <string>

#include "compositor_desktop.hpp"

namespace pilloscope::test_support {

class KwinDesktop : public CompositorDesktop {
public:
    static constexpr const char* name = "Kwin";

    KwinDesktop() : CompositorDesktop("kwin") {
        const std::filesystem::path installed = "/usr/bin/kwin_wayland";
        if (!std::filesystem::exists(installed)) {
            why_not_ = "kwin_wayland is not installed";
            return;
        }
        // The installed program carries a file capability (to raise its own limits) that a
        // container's bounding set may lack, and then it cannot be run at all; a copy has none.
        const auto program = temp_.path() / "kwin_wayland";
        std::error_code error;
        std::filesystem::copy_file(installed, program, error);
        compositor_ = Child({program.string(), "--virtual", "--xwayland", "--width",
                             std::to_string(width), "--height", std::to_string(height)},
                            {{"XDG_RUNTIME_DIR", runtime().string()},
                             {"HOME", temp_.path().string()},
                             {"XDG_CONFIG_HOME", (temp_.path() / "config").string()},
                             {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                             // Else the fake input device refuses a client it cannot vouch for.
                             {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
                             // So that it names the X display its Xwayland serves.
                             {"QT_LOGGING_RULES", "kwin_xwl.info=true"},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt}},
                            log_file().string());
        if (wait_for_display("Xwayland server started on display \"", "\"")) {
            start_pointer();
        }
    }
};

} // namespace pilloscope::test_support
