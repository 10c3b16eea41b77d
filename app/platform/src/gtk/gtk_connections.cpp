// The program's connections to its desktop going away: the X display ends it with a line and
// its runtime files removed; the session bus takes only the tray with it.

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "gtk_backend.hpp"
#include "x_connection_loss.hpp"

namespace pilloscope::platform {
namespace {

// The handler of a lost display connection is one for the process and takes no data.
GtkBackend* watched_backend = nullptr;

void on_session_bus_closed(GDBusConnection*, gboolean, GError*, gpointer) {
    std::fputs("Pilloscope: the session bus went away, so the tray icon is gone until "
               "Pilloscope is started again; the HUD goes on.\n",
               stderr);
    std::fflush(stderr);
}

} // namespace

void GtkBackend::watch_display_connection() {
    watched_backend = this;
    on_x_connection_lost(+[] { watched_backend->display_lost(); });
}

void GtkBackend::display_lost() {
    // Every connection to the display fails at once; the first thread to find it so ends the
    // program and the others wait here for that.
    static std::mutex ending;
    ending.lock();
    std::fprintf(stderr, "Pilloscope: the connection to the X display %s was lost, so it ends.\n",
                 gdk_display_get_name(gdk_display_get_default()));
    std::fflush(stderr);
    remove_icon_files();
    if (options_.display_lost) {
        options_.display_lost();
    }
    std::_Exit(1);
}

void GtkBackend::watch_session_bus() {
    GError* error = nullptr;
    // The shared connection, the one the tray's indicator and menu use too.
    session_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    GErrorPtr owned(error);
    if (!session_bus_) {
        return;
    }
    // GDBus would raise SIGTERM when it closes, which the program takes for a quit.
    g_dbus_connection_set_exit_on_close(session_bus_.get(), FALSE);
    // The handler touches nothing of the backend's, so the connection may outlive it.
    g_signal_connect(session_bus_.get(), "closed", G_CALLBACK(on_session_bus_closed), nullptr);
}

} // namespace pilloscope::platform
