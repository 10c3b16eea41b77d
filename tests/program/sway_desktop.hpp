#pragma once
// A wlroots compositor for a whole-program test: Debian's sway with its headless backend and
// its own Xwayland, with input sent as a mouse sends it through a virtual pointer. sway will not
// run as root, so a test run as root runs it as `nobody` and lets root into its Xwayland.

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compositor_desktop.hpp"

namespace pilloscope::test_support {

class SwayDesktop : public CompositorDesktop {
public:
    static constexpr const char* name = "Sway";

    SwayDesktop() : CompositorDesktop("sway") {
        if (!std::filesystem::exists("/usr/bin/sway")) {
            why_not_ = "sway is not installed";
            return;
        }
        if (getuid() == 0 && !run_as_nobody()) {
            return;
        }
        const auto config = temp_.path() / "config";
        // Its headless output is 1280x720 unless told.
        write_file(config, "xwayland force\noutput HEADLESS-1 mode " + std::to_string(width) + "x" +
                               std::to_string(height) + "\n");
        std::filesystem::permissions(config, std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
        compositor_ = Child(as_user({"sway", "--verbose", "--config", config.string()}),
                            {{"XDG_RUNTIME_DIR", runtime().string()},
                             {"WLR_BACKENDS", "headless"},
                             {"WLR_LIBINPUT_NO_DEVICES", "1"},
                             {"WLR_RENDERER", "pixman"},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"SWAYSOCK", std::nullopt}},
                            log_file().string());
        if (!wait_for_display("Starting Xwayland on ", " \n")) {
            return;
        }
        // Its Xwayland lets in only the user sway runs as; that user lets this one in.
        if (!as_user_.empty() &&
            !eventually(
                [&] {
                    Child xhost(as_user({"xhost", "+si:localuser:root"}),
                                {{"DISPLAY", x_display_}, {"XAUTHORITY", std::nullopt}});
                    return xhost.wait(std::chrono::seconds(10)) == 0;
                },
                std::chrono::seconds(30))) {
            return;
        }
        start_pointer();
    }

private:
    // sway and its Xwayland as `nobody`, who must reach the runtime folder and the
    // configuration in here.
    bool run_as_nobody() {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || !std::filesystem::exists("/usr/bin/setpriv")) {
            why_not_ = "sway refuses root, and there is no user `nobody` or no setpriv";
            return false;
        }
        std::filesystem::permissions(temp_.path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        if (chown(runtime().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            why_not_ = "its runtime folder cannot be given to `nobody`";
            return false;
        }
        as_user_ = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                    "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
        return true;
    }
    [[nodiscard]] std::vector<std::string> as_user(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), as_user_.begin(), as_user_.end());
        return argv;
    }

    std::vector<std::string> as_user_;
};

} // namespace pilloscope::test_support
