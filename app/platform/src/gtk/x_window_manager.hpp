#pragma once
// What the X window manager does with a window's own placement, kept apart from the backend's
// header because Xlib's macros (Status, Display) would clash with the platform's names.

#include <gtk/gtk.h>

namespace pilloscope::platform {

// Leaves a realized, unmapped window to the X server alone where the window manager would not
// let it stand where it asks.
void stand_where_asked(GtkWidget* window);

} // namespace pilloscope::platform
