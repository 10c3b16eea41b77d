#pragma once
// The X11 desktop's top-level windows, on a private connection to the display that DISPLAY
// names, so any thread may ask without touching the toolkit's connection.

#include <vector>

#include "focus/terminal_host.hpp"

namespace pilloscope {

// Every client window the window manager lists (_NET_CLIENT_LIST; without a window manager,
// the root's children) that names its process in _NET_WM_PID. Empty when the display cannot
// be opened.
[[nodiscard]] std::vector<ClientWindow> client_windows();

// Asks the window manager to make the window the active one: a _NET_ACTIVE_WINDOW message
// with source indication 2 (a request the user made) and the server's current time. False
// when the display cannot be opened; a window that has gone is the window manager's to
// ignore.
bool activate_window(unsigned long window);

} // namespace pilloscope
