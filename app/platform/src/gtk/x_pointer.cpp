#include "x_pointer.hpp"

#include <X11/Xlib.h>

namespace pilloscope::platform {

XPointer::~XPointer() {
    if (display_) {
        XCloseDisplay(static_cast<::Display*>(display_));
    }
}

bool XPointer::open(const char* display_name) {
    display_ = XOpenDisplay(display_name);
    return display_ != nullptr;
}

std::optional<std::pair<int, int>> XPointer::position() {
    auto* display = static_cast<::Display*>(display_);
    if (!display) {
        return std::nullopt;
    }
    ::Window root = 0, child = 0;
    int x = 0, y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x,
                       &window_y, &mask)) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

} // namespace pilloscope::platform
