#include "x_connection_loss.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

namespace pilloscope::platform {
namespace {

// Xlib's handler is one for the process and takes no data.
void (*lost_handler)() = nullptr;

int on_io_error(::Display*) {
    if (lost_handler) {
        lost_handler();
    }
    std::_Exit(1);
}

} // namespace

void on_x_connection_lost(void (*handler)()) {
    lost_handler = handler;
    XSetIOErrorHandler(on_io_error);
}

} // namespace pilloscope::platform
