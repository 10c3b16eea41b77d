#include "x_window_manager.hpp"

#include <gdk/gdkx.h>

#include <string_view>

#include "pilloscope/platform/gobject_ptr.hpp"

namespace pilloscope::platform {

struct AboveLaterWindows {
    GObjectPtr<GdkWindow> window;
    GdkWindow* root = nullptr;
};

namespace {

// Whether the window is the last, so topmost, child of the root.
bool on_top(GdkWindow* window) {
    Display* display = GDK_WINDOW_XDISPLAY(window);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return true;
    }
    const bool top = count == 0 || children[count - 1] == GDK_WINDOW_XID(window);
    if (children) {
        XFree(children);
    }
    return top;
}

// Whether the X server is a Wayland compositor's Xwayland, whose outputs it names so.
bool under_xwayland(GdkWindow* window) {
    GdkDisplay* display = gdk_window_get_display(window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        const char* model = gdk_monitor_get_model(gdk_display_get_monitor(display, i));
        if (model && std::string_view(model).starts_with("XWAYLAND")) {
            return true;
        }
    }
    return false;
}

// Window managers that a window the size of its pills cannot rely on to place and show it:
// wlroots' (sway's) centres a managed floating window at every move or resize it asks for;
// mutter under Xwayland holds a managed window's frames from its resize until its own next
// repaint, so on a still desktop a HUD that has just grown to its pills shows nothing until
// the pointer moves. Both Xwayland servers give the pointer to the whole of an X window's
// surface whatever its input shape.
bool leaves_unmanaged(GdkWindow* window) {
    const char* manager = gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(window));
    const std::string_view name = manager ? manager : "";
    return name == "wlroots wm" ||
           ((name == "Mutter" || name == "GNOME Shell") && under_xwayland(window));
}

// Nothing keeps an unmanaged window above the windows mapped or raised after it, and
// Xwayland gives a click to the topmost X window under it. Other unmanaged windows (menus,
// tooltips, another such window) are left alone, so that two of them never raise in turn.
GdkFilterReturn restack(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    ::Window changed = 0;
    if (event->type == MapNotify && !event->xmap.override_redirect) {
        changed = event->xmap.window;
    } else if (event->type == ConfigureNotify && !event->xconfigure.override_redirect) {
        changed = event->xconfigure.window;
    } else {
        return GDK_FILTER_CONTINUE;
    }
    GdkWindow* window = static_cast<AboveLaterWindows*>(data)->window.get();
    if (gdk_window_is_destroyed(window) || changed == GDK_WINDOW_XID(window) ||
        !gdk_window_is_visible(window) || on_top(window)) {
        return GDK_FILTER_CONTINUE;
    }
    gdk_window_raise(window);
    return GDK_FILTER_CONTINUE;
}

} // namespace

void AboveLaterWindowsEnd::operator()(AboveLaterWindows* above) const {
    gdk_window_remove_filter(above->root, restack, above);
    delete above;
}

// Unmanaged, the window stands where it asks, above the managed ones, and shows each frame as
// it is drawn.
AboveLaterWindowsPtr stand_where_asked(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window) || !leaves_unmanaged(gdk_window)) {
        return nullptr;
    }
    gdk_window_set_override_redirect(gdk_window, TRUE);
    GdkWindow* root = gdk_screen_get_root_window(gdk_window_get_screen(gdk_window));
    gdk_window_set_events(
        root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
    AboveLaterWindowsPtr above(
        new AboveLaterWindows{GObjectPtr<GdkWindow>(GDK_WINDOW(g_object_ref(gdk_window))), root});
    gdk_window_add_filter(root, restack, above.get());
    return above;
}

} // namespace pilloscope::platform
