#pragma once
// What a KWin or wlroots desktop for a whole-program test holds once its compositor runs: the
// compositor with its private D-Bus session, the X display of its Xwayland (named in the
// compositor's log), its Wayland socket and a mouse on it. Each desktop starts its compositor.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files.hpp"
#include "process.hpp"
#include "wayland_pointer.hpp"
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

class CompositorDesktop {
public:
    static constexpr int width = 1920;
    static constexpr int height = 1080;

    CompositorDesktop(const CompositorDesktop&) = delete;
    CompositorDesktop& operator=(const CompositorDesktop&) = delete;

    // Why the compositor cannot run on this machine, if it cannot.
    [[nodiscard]] const std::string& cannot_run() const { return why_not_; }
    [[nodiscard]] bool ready() const { return pointer_ && pointer_->ready(); }
    [[nodiscard]] std::string log() const { return read_file(log_file()); }

    // An X client of the desktop's Xwayland, which lets in the user the compositor runs as.
    [[nodiscard]] EnvChanges x_client() const {
        return {{"DISPLAY", x_display_},
                {"XAUTHORITY", std::nullopt},
                {"GDK_BACKEND", "x11"},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    }
    // A Wayland client of the compositor itself.
    [[nodiscard]] EnvChanges wayland_client() const {
        return {{"XDG_RUNTIME_DIR", runtime().string()},
                {"WAYLAND_DISPLAY", socket_},
                {"GDK_BACKEND", "wayland"},
                {"DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    }

    void move_to(int x, int y) { pointer_->move_to(x, y); }
    void click(int times = 1) { pointer_->click(times); }

protected:
    explicit CompositorDesktop(std::string_view label) : temp_(label) {
        std::filesystem::create_directory(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        bus_ = start_session_bus((temp_.path() / "bus-address").string(), bus_address_);
    }

    [[nodiscard]] std::filesystem::path runtime() const { return temp_.path() / "run"; }
    [[nodiscard]] std::filesystem::path log_file() const { return temp_.path() / "compositor.log"; }

    // Waits until the compositor has made its Wayland socket and its log names its X display
    // after `marker`, up to the first of `ends`. False, with the reason when the compositor
    // ended, if it does not come to that.
    bool wait_for_display(std::string_view marker, std::string_view ends) {
        eventually(
            [&] {
                const std::string text = read_file(log_file());
                const auto at = text.find(marker);
                socket_ = find_socket();
                if (at == std::string::npos || socket_.empty()) {
                    return !compositor_.running();
                }
                const auto end = text.find_first_of(ends, at + marker.size());
                x_display_ = text.substr(at + marker.size(), end - at - marker.size());
                return true;
            },
            std::chrono::seconds(30));
        if (x_display_.empty() && !compositor_.running()) {
            why_not_ = "the compositor ended as it started";
        }
        return !x_display_.empty();
    }
    void start_pointer() {
        pointer_ = std::make_unique<WaylandPointer>(runtime() / socket_, width, height);
    }

    TempFolder temp_;
    Child bus_;
    Child compositor_;
    std::string bus_address_;
    std::string x_display_;
    std::string why_not_;

private:
    [[nodiscard]] std::string find_socket() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime(), error)) {
            const std::string file = entry.path().filename().string();
            if (file.starts_with("wayland-") && entry.is_socket(error)) {
                return file;
            }
        }
        return {};
    }

    std::string socket_;
    std::unique_ptr<WaylandPointer> pointer_;
};

} // namespace pilloscope::test_support
