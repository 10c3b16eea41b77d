/*
 * Starts a private D-Bus session bus and a headless mutter inside a temporary folder, then waits
 * until mutter's log names its X display and the runtime folder holds both the Xwayland authority
 * file and the wayland-0 socket. It then connects to that bus, asks mutter's remote desktop
 * service for a session and starts it. ready() is true only when that start answered and an X
 * display was found. x_client and wayland_client hand the display, authority file, runtime folder
 * and bus address to the programs under test. Pointer motion and button presses go through the
 * session's D-Bus methods, so they need the session the constructor creates.
 */
#pragma once
// GNOME's compositor for a whole-program test: Debian's mutter, headless with one virtual
// monitor, its own Xwayland and a private D-Bus session, with input sent as a mouse sends it
// through mutter's remote desktop interface.

#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "files.hpp"
#include "mouse_clicks.hpp"
#include "process.hpp"
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

class GnomeDesktop {
public:
    // Kept equal to the virtual monitor size given to mutter below; move_to pushes the pointer by
    // four times these to be sure of reaching the corner.
    static constexpr int width = 1920;
    static constexpr int height = 1080;

    GnomeDesktop() {
        std::filesystem::create_directory(temp_.path() / "run");
        // XDG_RUNTIME_DIR is expected to be private to its owner, which owner_all (0700) gives.
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        // The bus comes first because mutter is started with its address.
        bus_ = start_session_bus((temp_.path() / "bus-address").string(), bus_address_);
        const std::string log = (temp_.path() / "mutter.log").string();
        mutter_ = Child({"mutter", "--headless", "--wayland", "--virtual-monitor", "1920x1080"},
                        {{"XDG_RUNTIME_DIR", runtime().string()},
                         {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
                         {"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt}},
                        log);
        // mutter names the X display its Xwayland serves only in its log.
        const std::string marker = "Using public X11 display ";
        // The result is not checked: after 30 seconds without the marker, x_display_ stays empty
        // and ready() stays false.
        eventually(
            [&] {
                std::string text = read_file(log);
                auto at = text.find(marker);
                if (at == std::string::npos) {
                    return false;
                }
                // For a log holding "display :1, ..." the name ends at the comma and x_display_
                // becomes ":1"; with no delimiter, npos makes substr take the rest of the log.
                auto end = text.find_first_of(", \n", at + marker.size());
                x_display_ = text.substr(at + marker.size(), end - at - marker.size());
                // Its Xwayland lets in only the clients that show the key in this file.
                std::error_code error;
                // The error code keeps a missing folder from throwing; if several files match, the
                // last one listed wins.
                for (const auto& entry : std::filesystem::directory_iterator(runtime(), error)) {
                    if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
                        x_authority_ = entry.path().string();
                    }
                }
                return !x_authority_.empty() && std::filesystem::exists(runtime() / "wayland-0");
            },
            std::chrono::seconds(30));
        // On failure bus_connection_ stays null, call() then returns nothing, and the session loop
        // below gives up after 20 seconds.
        GError* error = nullptr;
        bus_connection_ = g_dbus_connection_new_for_address_sync(
            bus_address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error) {
            g_error_free(error);
        }
        // The session lives as long as this connection.
        eventually(
            [&] {
                auto answer = call("/org/gnome/Mutter/RemoteDesktop",
                                   "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
                if (!answer) {
                    return false;
                }
                const char* path = nullptr;
                // "&o" borrows the path from the variant, so it is copied into session_ before the
                // unref.
                g_variant_get(answer, "(&o)", &path);
                session_ = path;
                g_variant_unref(answer);
                return true;
            },
            std::chrono::seconds(20));
        if (GVariant* started = session_call("Start", nullptr)) {
            g_variant_unref(started);
            ready_ = !x_display_.empty();
        }
    }
    // Runs before the members are destroyed, so the connection, and with it the session, goes
    // before mutter_ and then bus_ are killed.
    ~GnomeDesktop() {
        if (bus_connection_) {
            g_object_unref(bus_connection_);
        }
    }
    // A copy would unref the same connection twice.
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] std::filesystem::path runtime() const { return temp_.path() / "run"; }
    [[nodiscard]] const std::string& x_display() const { return x_display_; }
    [[nodiscard]] const std::string& x_authority() const { return x_authority_; }
    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }
    [[nodiscard]] std::string mutter_log() const { return read_file(temp_.path() / "mutter.log"); }

    // An X client of the desktop's Xwayland.
    [[nodiscard]] EnvChanges x_client() const {
        return {{"DISPLAY", x_display_},
                {"XAUTHORITY", x_authority_},
                {"GDK_BACKEND", "x11"},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    }
    // A Wayland client of the compositor itself.
    [[nodiscard]] EnvChanges wayland_client() const {
        return {{"XDG_RUNTIME_DIR", runtime().string()},
                {"WAYLAND_DISPLAY", "wayland-0"},
                {"GDK_BACKEND", "wayland"},
                {"DISPLAY", std::nullopt},
                {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    }

    // The pointer to (x, y): relative motion, from the corner it is first pushed into.
    void move_to(int x, int y) {
        // At 1920x1080 this moves by (-7680, -4320), which pins the pointer at (0, 0) whatever its
        // place, so the second motion lands on (x, y).
        motion(-4 * width, -4 * height);
        motion(x, y);
    }
    void click(int times = 1) {
        click_at_mouse_pace([this](bool pressed) { button(pressed); }, times);
    }

private:
    // Returns the reply, which the caller must unref, or null; errors go to stderr, and each call
    // waits at most 10 seconds.
    GVariant* call(const char* path, const char* interface, const char* method,
                   GVariant* arguments) {
        if (!bus_connection_) {
            return nullptr;
        }
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_sync(
            bus_connection_, "org.gnome.Mutter.RemoteDesktop", path, interface, method, arguments,
            nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
        if (error) {
            std::fprintf(stderr, "%s: %s\n", method, error->message);
            g_error_free(error);
        }
        return answer;
    }
    GVariant* session_call(const char* method, GVariant* arguments) {
        return call(session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", method, arguments);
    }
    void motion(double dx, double dy) {
        if (GVariant* done =
                session_call("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy))) {
            g_variant_unref(done);
        }
        // Paces motions 60 ms apart, so move_to takes at least 120 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void button(bool pressed) {
        // 272 is the evdev code of the left button.
        if (GVariant* done =
                session_call("NotifyPointerButton", g_variant_new("(ib)", 272, pressed))) {
            g_variant_unref(done);
        }
    }

    // Declared first so the folder exists before the constructor body uses runtime().
    TempFolder temp_{"gnome"};
    // Declared before mutter_, so mutter is killed before its bus.
    Child bus_;
    Child mutter_;
    std::string bus_address_;
    std::string x_display_;
    std::string x_authority_;
    GDBusConnection* bus_connection_ = nullptr;
    // The object path from CreateSession; empty until then.
    std::string session_;
    bool ready_ = false;
};

} // namespace pilloscope::test_support
