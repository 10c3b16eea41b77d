#pragma once
// Two real monitors for a whole-program test: Xorg with the dummy driver on a free display
// number, DUMMY0 1920x1080 (primary) and DUMMY1 1280x1024 right of it. DISPLAY names it while
// the object lives.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "files.hpp"
#include "process.hpp"
#include "x_display_number.hpp"
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

class TwoDisplays {
public:
    explicit TwoDisplays(const std::filesystem::path& folder) {
        auto free = free_x_display(200, 260);
        if (!free) {
            why_ = "no free X display number";
            return;
        }
        const std::string number = std::to_string(*free);
        // An empty folder of snippets, so that the machine's own configuration stays out.
        std::filesystem::create_directories(folder / "xorg.conf.d");
        log_ = folder / "xorg.log";
        xorg_ = Child({"Xorg", ":" + number, "-config", PILLOSCOPE_DUMMY_XORG_CONF, "-configdir",
                       (folder / "xorg.conf.d").string(), "-logfile", log_.string(), "-noreset",
                       "-nolisten", "tcp", "-novtswitch", "-sharevts"},
                      {}, (folder / "xorg.out").string());
        bool started = eventually(
            [&] {
                return std::filesystem::exists("/tmp/.X11-unix/X" + number) || !xorg_.running();
            },
            std::chrono::seconds(20));
        if (!started || !xorg_.running()) {
            why_ = "Xorg with the dummy driver did not start (it needs root or a console; see " +
                   log_.string() + ")";
            return;
        }
        display_.emplace("DISPLAY", ":" + number);
        const std::vector<std::vector<std::string>> outputs = {
            {"xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--primary"},
            {"xrandr", "--addmode", "DUMMY1", "1280x1024"},
            {"xrandr", "--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"},
            // Until a client asks for the monitors once, the server hands GDK's lighter query
            // a list without the new one.
            {"xrandr", "--listmonitors"},
        };
        for (const auto& command : outputs) {
            if (run(command) != 0) {
                why_ = "xrandr could not set up the two displays";
                return;
            }
        }
        up_ = true;
    }
    ~TwoDisplays() {
        display_.reset();
        // Ended gently, Xorg removes its socket and lock file.
        if (xorg_.running()) {
            kill(xorg_.pid(), SIGTERM);
            (void)xorg_.wait(std::chrono::seconds(10));
        }
    }
    TwoDisplays(const TwoDisplays&) = delete;
    TwoDisplays& operator=(const TwoDisplays&) = delete;

    [[nodiscard]] bool up() const { return up_; }
    [[nodiscard]] const std::string& why() const { return why_; }

private:
    Child xorg_;
    std::optional<EnvOverride> display_;
    std::filesystem::path log_;
    std::string why_;
    bool up_ = false;
};

} // namespace pilloscope::test_support
