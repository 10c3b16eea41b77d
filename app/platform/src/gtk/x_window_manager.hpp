#pragma once
// What the X window manager does with a window's own placement, kept apart from the backend's
// header because Xlib's macros (Status, Display) would clash with the platform's names.

#include <gtk/gtk.h>

#include <memory>

namespace pilloscope::platform {

// Keeps an unmanaged window above the X windows mapped or raised after it.
struct AboveLaterWindows;
struct AboveLaterWindowsEnd {
    void operator()(AboveLaterWindows* above) const;
};
using AboveLaterWindowsPtr = std::unique_ptr<AboveLaterWindows, AboveLaterWindowsEnd>;

// Leaves a realized, unmapped window to the X server alone where the window manager would not
// let it stand where it asks or show it as drawn, and then keeps it above the others for as
// long as the result lives; nothing where the window stays managed.
AboveLaterWindowsPtr stand_where_asked(GtkWidget* window);

} // namespace pilloscope::platform
