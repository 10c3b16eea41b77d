#include "x_window_manager.hpp"

#include <gdk/gdkx.h>

#include <string_view>

namespace pilloscope::platform {

// wlroots' window manager (sway's) centres a managed floating window at every move or resize it
// asks for, and its Xwayland gives the pointer to the whole of an X window's surface whatever
// its input shape; unmanaged, the window stands where it asks, above the managed ones.
void stand_where_asked(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) {
        return;
    }
    const char* manager = gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(gdk_window));
    if (manager && std::string_view(manager) == "wlroots wm") {
        gdk_window_set_override_redirect(gdk_window, TRUE);
    }
}

} // namespace pilloscope::platform
