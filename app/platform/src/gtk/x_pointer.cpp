#include "x_pointer.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>

namespace pilloscope::platform {
namespace {

// Moves that no device makes (another program warping the pointer) send no motion notice;
// they are seen at the latest after this long.
constexpr std::chrono::seconds ask_anyway{1};

} // namespace

XPointer::~XPointer() {
    if (display_) {
        XCloseDisplay(static_cast<::Display*>(display_));
    }
}

bool XPointer::open(const char* display_name) {
    auto* display = XOpenDisplay(display_name);
    if (!display) {
        return false;
    }
    display_ = display;
    connection_ = ConnectionNumber(display);
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Raw motion reaches the root window for every client that asks, whichever window is
    // under the pointer, and only when something moves: a still pointer costs no round trip.
    int event = 0, error = 0, major = 2, minor = 0;
    if (XQueryExtension(display, "XInputExtension", &xinput_opcode_, &event, &error) &&
        XIQueryVersion(display, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        XFlush(display);
    } else {
        xinput_opcode_ = -1;
    }
    return true;
}

bool XPointer::moved() {
    auto* display = static_cast<::Display*>(display_);
    bool any = false;
    // XPending reads what has arrived without blocking and without a round trip.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        any = any ||
              (event.xcookie.type == GenericEvent && event.xcookie.extension == xinput_opcode_);
    }
    return any;
}

std::optional<std::pair<int, int>> XPointer::position() {
    auto* display = static_cast<::Display*>(display_);
    if (!display) {
        return std::nullopt;
    }
    auto now = std::chrono::steady_clock::now();
    bool stale = xinput_opcode_ < 0 || !known_ || now - asked_ >= ask_anyway;
    if (!moved() && !stale) {
        return known_;
    }
    asked_ = now;
    ::Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x,
                       &window_y, &mask)) {
        known_.reset();
        return std::nullopt;
    }
    known_ = std::pair{x, y};
    return known_;
}

bool XPointer::motion_queued() {
    return display_ && XEventsQueued(static_cast<::Display*>(display_), QueuedAlready) > 0;
}

void XPointer::wait(std::chrono::milliseconds limit) const {
    if (xinput_opcode_ < 0 || connection_ < 0 || !wake_) {
        return;
    }
    pollfd watched[2] = {{connection_, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(limit.count())) > 0 && (watched[1].revents & POLLIN)) {
        std::uint64_t count = 0;
        (void)::read(wake_.get(), &count, sizeof count);
    }
}

void XPointer::wake() const {
    if (wake_) {
        std::uint64_t one = 1;
        (void)::write(wake_.get(), &one, sizeof one);
    }
}

} // namespace pilloscope::platform
