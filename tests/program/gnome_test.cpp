// The click rounds on GNOME's Wayland session (mutter with its Xwayland), with a bare X11
// window of its Xwayland standing for an X11 window below the HUD.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <string>

#include "gnome_desktop.hpp"
#include "wayland_click_rounds.hpp"

namespace pilloscope::test_support {
namespace {

// An X11 window of the desktop's Xwayland that counts the presses it gets.
class XPressWindow {
public:
    explicit XPressWindow(const GnomeDesktop& desktop) {
        EnvOverride authority("XAUTHORITY", desktop.x_authority());
        x_ = XOpenDisplay(desktop.x_display().c_str());
        if (!x_) {
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x3366CC;
        attributes.event_mask = ButtonPressMask | StructureNotifyMask;
        window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, GnomeDesktop::width,
                                GnomeDesktop::height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName(x_, window_, "x-press-window");
        XMapWindow(x_, window_);
        XFlush(x_);
    }
    ~XPressWindow() {
        if (x_) {
            XCloseDisplay(x_);
        }
    }
    XPressWindow(const XPressWindow&) = delete;
    XPressWindow& operator=(const XPressWindow&) = delete;

    // Reads what came; true once the window has been mapped.
    bool mapped() {
        read();
        return mapped_;
    }
    int presses() {
        read();
        return presses_;
    }

private:
    void read() {
        while (x_ && XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            presses_ += event.type == ButtonPress ? 1 : 0;
            mapped_ = mapped_ || event.type == MapNotify;
        }
    }

    Display* x_ = nullptr;
    Window window_ = 0;
    int presses_ = 0;
    bool mapped_ = false;
};

class OnGnome : public WaylandClickRounds<GnomeDesktop> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/mutter")) {
            GTEST_SKIP() << "mutter is not installed";
        }
        ASSERT_TRUE(desktop.ready()) << desktop.mutter_log();
        WaylandClickRounds::SetUp();
    }
    std::string compositor_log() const override { return desktop.mutter_log(); }
};

TEST_F(OnGnome, PillsTakeTheirClicksAndEveryOtherClickFallsThrough) {
    every_round([&] { return XPressWindow(desktop); });
}

} // namespace
} // namespace pilloscope::test_support
