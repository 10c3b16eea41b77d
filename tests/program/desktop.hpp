#pragma once
// The desktop a whole-program test runs on: the X display and D-Bus session that
// scripts/test.sh provides, or private ones started here when they are missing.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dbus_menu.hpp"
#include "process.hpp"
#include "x_display_number.hpp"
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

enum class Compositor { any, none };

// The largest viewable top-level window whose class name is the program's, on any display.
inline std::optional<Window> largest_program_window(Display* x) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    int best = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        XClassHint hint{};
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable ||
            !XGetClassHint(x, children[i], &hint)) {
            continue;
        }
        bool ours = hint.res_name && std::string(hint.res_name) == "pilloscope";
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (ours && a.width * a.height > best) {
            best = a.width * a.height;
            found = children[i];
        }
    }
    XFree(children);
    return found;
}

class Desktop {
public:
    // With Compositor::none the display is always a private one with no compositing manager,
    // which start_compositor() can add later.
    explicit Desktop(Compositor compositor = Compositor::any) {
        if (compositor == Compositor::none || !std::getenv("DISPLAY")) {
            number_ = free_x_display(150, 200).value_or(150);
            display_ = ":" + std::to_string(number_);
            xvfb_ = Child({"Xvfb", display_, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
            eventually(
                [&] { return std::filesystem::exists("/tmp/.X11-unix/X" + display_.substr(1)); },
                std::chrono::seconds(10));
            display_set_.emplace("DISPLAY", display_);
            if (compositor == Compositor::any) {
                start_compositor();
            }
        }
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            std::string file = std::filesystem::temp_directory_path() /
                               ("pilloscope-bus-" + std::to_string(getpid()));
            std::string address;
            bus_ = start_session_bus(file, address);
            bus_set_.emplace("DBUS_SESSION_BUS_ADDRESS", address);
        }
        x_ = XOpenDisplay(nullptr);
        // Windows come and go while the test looks at them; a vanished one is no failure.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~Desktop() {
        if (x_) {
            XCloseDisplay(x_);
        }
        end_private_display();
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    [[nodiscard]] Display* x() const { return x_; }

    void start_compositor() { compositor_ = Child({"xcompmgr"}); }

    // Ends a private display (one made here) as a crashed X server would; this object's own
    // connection goes first, since Xlib would end the test on its loss. False for a display
    // that scripts/test.sh provides.
    bool end_display() {
        if (xvfb_.pid() <= 0) {
            return false;
        }
        if (x_) {
            XCloseDisplay(std::exchange(x_, nullptr));
        }
        end_private_display();
        return true;
    }

    // The largest viewable top-level window whose class name is the program's.
    [[nodiscard]] std::optional<Window> find_hud() const { return largest_program_window(x_); }

    // The viewable top-level window with this title (_NET_WM_NAME, UTF-8).
    [[nodiscard]] std::optional<Window> titled(std::string_view title) const {
        Window root = DefaultRootWindow(x_), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(x_, root, &root, &parent, &children, &count)) {
            return found;
        }
        const Atom utf8 = XInternAtom(x_, "UTF8_STRING", False);
        const Atom net_name = XInternAtom(x_, "_NET_WM_NAME", False);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x_, children[i], &a) || a.map_state != IsViewable) {
                continue;
            }
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(x_, children[i], net_name, 0, 1024, False, utf8, &type, &format,
                                   &items, &after, &data) == Success &&
                data) {
                if (title == std::string_view(reinterpret_cast<char*>(data), items)) {
                    found = children[i];
                }
                XFree(data);
            }
        }
        XFree(children);
        return found;
    }

    struct Geometry {
        int x, y, width, height;
    };
    [[nodiscard]] Geometry geometry(Window w) const {
        XWindowAttributes a;
        XGetWindowAttributes(x_, w, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    // The top-level window that would get a click at the pointer now. Input shapes count:
    // a window that lets clicks through is not under the pointer.
    [[nodiscard]] Window under_pointer() const {
        Window root = 0, child = 0;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    }

    // An ordinary window of one colour (0xRRGGBB), for the HUD to float over.
    Window make_window(int x, int y, unsigned width, unsigned height, unsigned long rgb) const {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        Window w = XCreateWindow(x_, DefaultRootWindow(x_), x, y, width, height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                 &attributes);
        XMapWindow(x_, w);
        XFlush(x_);
        return w;
    }

    void move_pointer(int x, int y) const {
        (void)run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    }

private:
    // Declared first, so that a later test in the same process meets the variables as they
    // were, not a display or bus that ended with this object.
    std::optional<EnvOverride> display_set_;
    std::optional<EnvOverride> bus_set_;
    // The compositor, then the server, which is killed outright and leaves its files behind.
    void end_private_display() {
        compositor_ = Child();
        if (xvfb_.pid() > 0) {
            xvfb_ = Child();
            clear_dead_x_display(number_);
        }
    }

    std::string display_;
    int number_ = 0;
    Child xvfb_;
    Child compositor_;
    Child bus_;
    Display* x_ = nullptr;
};

// Clicks a top-level tray menu item by its label through the D-Bus menu that the tray icon
// exports.
inline bool click_tray_item(pid_t pid, const std::string& label) {
    DbusMenu menu(pid);
    auto root = menu.layout();
    if (!root) {
        return false;
    }
    for (const auto& item : root->children) {
        if (item.text == label) {
            return menu.click(item.id);
        }
    }
    return false;
}

enum class QuitClicks { again_when_missed, once };

// Chooses "Quit Pilloscope" in the program's tray menu and gives its exit status, nothing when
// it did not end. The answer to a click is lost when the program ends on it, so an end counts
// as a click taken. A click that met a menu being exported anew is missed: made again, unless
// the test holds that one click must be taken.
inline std::optional<int>
quit_from_tray(Child& program, QuitClicks clicks = QuitClicks::again_when_missed,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (click_tray_item(program.pid(), "Quit Pilloscope") || clicks == QuitClicks::once) {
            return program.wait(limit);
        }
        if (const auto ended = program.wait(std::chrono::milliseconds(200))) {
            return ended;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
    }
}

} // namespace pilloscope::test_support
