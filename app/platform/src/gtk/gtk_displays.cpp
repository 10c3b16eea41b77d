// Displays, converted from GDK's logical pixels to physical ones.

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

// GDK gives monitor geometry in logical pixels; each value is multiplied by the integer scale. For
// example, a monitor at logical (1920, 0) of 1280×720 with scale 2 becomes position (3840, 0) and
// size 2560×1440. Negative sizes are clamped to 0 before the conversion to unsigned.
Display describe(GdkMonitor* monitor) {
    // A scale below 1 is raised to 1, so sizes never collapse to zero.
    int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    GdkRectangle area{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    auto physical = [scale](const GdkRectangle& r) {
        return Rect{{r.x * scale, r.y * scale},
                    {static_cast<std::uint32_t>(std::max(r.width, 0) * scale),
                     static_cast<std::uint32_t>(std::max(r.height, 0) * scale)}};
    };
    Display display;
    // On X11 the model is the RandR output name ("HDMI-1"), the only name a monitor has.
    if (const char* model = gdk_monitor_get_model(monitor); model && *model) {
        display.name = model;
    }
    Rect whole = physical(area);
    display.position = whole.position;
    display.size = whole.size;
    display.scale_factor = scale;
    display.work_area = physical(work);
    return display;
}

} // namespace

// Reads once at once, so the cache is filled before any thread asks. After that it reads again on
// each "monitors-changed" signal of the default screen.
void GtkBackend::watch_displays() {
    read_displays();
    if (GdkScreen* screen = gdk_screen_get_default()) {
        monitors_handler_ =
            g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                                 static_cast<GtkBackend*>(data)->read_displays();
                             }),
                             this);
    }
}

void GtkBackend::read_displays() {
    // The snapshot is built without the lock and then swapped in under it, so readers only ever
    // see a complete set and never wait on GDK calls.
    SeenDisplays seen;
    if (GdkDisplay* display = gdk_display_get_default()) {
        seen.found = true;
        int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
                seen.all.push_back(describe(monitor));
            }
        }
        if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
            seen.primary = describe(primary);
        }
    }
    std::lock_guard lock(displays_mutex_);
    displays_ = std::move(seen);
}

// Served from the cache without waking the main thread. "no display" means only that GDK had no
// default display at the last read; an empty list is a valid answer otherwise.
std::expected<std::vector<Display>, std::string> GtkBackend::displays() {
    std::lock_guard lock(displays_mutex_);
    if (!displays_.found) {
        return std::unexpected("no display");
    }
    return displays_.all;
}

std::expected<std::optional<Display>, std::string> GtkBackend::primary_display() {
    std::lock_guard lock(displays_mutex_);
    if (!displays_.found) {
        return std::unexpected("no display");
    }
    return displays_.primary;
}

std::expected<std::optional<Display>, std::string>
GtkBackend::window_display(std::string_view label) {
    using R = std::expected<std::optional<Display>, std::string>;
    // Not cached: this asks GDK on the main thread. A window that has no GdkWindow yet, or that
    // lies on no monitor, gives an empty optional rather than an error.
    return with_window<R>("window_display", label, [](GtkWindowEntry& entry) -> R {
        GdkWindow* window = gtk_widget_get_window(entry.window);
        if (!window) {
            return std::optional<Display>();
        }
        GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gtk_widget_get_display(entry.window), window);
        if (!monitor) {
            return std::optional<Display>();
        }
        return std::optional(describe(monitor));
    });
}

} // namespace pilloscope::platform
