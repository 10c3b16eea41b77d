#pragma once
// Xlib's word that a connection to the X display is lost, kept apart from the backend's header
// because Xlib's macros (Status, Display) would clash with the platform's names.

namespace pilloscope::platform {

// Makes `handler` what runs when any of the process's Xlib connections (GDK's and ours) is
// lost, on the thread that found it so. Xlib ends the process if the handler returns.
void on_x_connection_lost(void (*handler)());

} // namespace pilloscope::platform
