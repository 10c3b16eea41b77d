// Whether a tray host will show the icon: AppIndicator hands it to a StatusNotifier watcher,
// and without a host registered there (plain GNOME has none) it shows nowhere, silently.

#include <cstdio>

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

using GVariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

void say_no_tray_host() {
    std::fputs("No tray host is running, so the tray icon and its menu show nowhere; on GNOME the "
               "AppIndicator extension (gnome-shell-extension-appindicator) gives one.\n",
               stderr);
    std::fflush(stderr);
}

void host_answered(GObject* source, GAsyncResult* result, gpointer) {
    GError* raw = nullptr;
    GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(raw);
    bool registered = false;
    if (answer) {
        GVariant* boxed = nullptr;
        g_variant_get(answer.get(), "(v)", &boxed);
        GVariantPtr value(boxed);
        registered = value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                     g_variant_get_boolean(value.get());
    }
    if (!registered) {
        say_no_tray_host();
    }
}

} // namespace

void GtkBackend::ask_tray_host() {
    if (tray_host_asked_) {
        return;
    }
    tray_host_asked_ = true;
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    if (!bus) {
        say_no_tray_host();
        return;
    }
    // Asked without waiting: the answer only decides whether to say so.
    g_dbus_connection_call(
        bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 10'000, nullptr, host_answered,
        nullptr);
}

} // namespace pilloscope::platform
