// Windows by label once made: whether they show, where they are and how large in physical
// pixels, and how they stack above the desktop's panels.

#include <algorithm>
#include <cmath>

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

int to_logical(double physical, int scale) {
    return static_cast<int>(std::lround(physical / std::max(scale, 1)));
}

int whole_pixels(double logical) {
    return static_cast<int>(std::ceil(std::clamp(logical, 1.0, 100000.0)));
}

} // namespace

// Sets only the view's minimum size. The window then grows to fit the view plus any title bar.
void request_page_size(const GtkWindowEntry& entry, double width, double height) {
    gtk_widget_set_size_request(GTK_WIDGET(entry.view), whole_pixels(width), whole_pixels(height));
}

// Returns a pointer into windows_, or null for an unknown label. Callers must not hold it past a
// removal of that entry.
GtkWindowEntry* GtkBackend::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

// Answers from geometry_ under geometry_mutex_ rather than asking GTK, so the values are those
// stored by the last window_configured. An unknown label yields no_window's message.
std::expected<WindowGeometry, std::string>
GtkBackend::cached_geometry(std::string_view label) const {
    std::lock_guard lock(geometry_mutex_);
    auto it = geometry_.find(label);
    if (it == geometry_.end()) {
        return std::unexpected(no_window(label));
    }
    return it->second;
}

// Looks only at geometry_, which window_configured fills, so a label counts as a window once its
// geometry has been stored.
bool GtkBackend::has_window(std::string_view label) {
    std::lock_guard lock(geometry_mutex_);
    return geometry_.contains(label);
}

Status GtkBackend::show(std::string_view label) {
    return with_window<Status>("show", label, [](GtkWindowEntry& entry) -> Status {
        gtk_widget_show(entry.window);
        return {};
    });
}

Status GtkBackend::hide(std::string_view label) {
    return with_window<Status>("hide", label, [](GtkWindowEntry& entry) -> Status {
        gtk_widget_hide(entry.window);
        return {};
    });
}

Status GtkBackend::focus(std::string_view label) {
    return with_window<Status>("focus", label, [](GtkWindowEntry& entry) -> Status {
        // Raises and activates the window first. The view then takes keyboard focus so that keys
        // go to the page.
        gtk_window_present(GTK_WINDOW(entry.window));
        gtk_widget_grab_focus(GTK_WIDGET(entry.view));
        return {};
    });
}

Status GtkBackend::close(std::string_view label) {
    return with_window<Status>("close", label, [](GtkWindowEntry& entry) -> Status {
        // Asks the window to close as its close button would. The entry goes only when the window
        // is then destroyed.
        gtk_window_close(GTK_WINDOW(entry.window));
        return {};
    });
}

std::expected<bool, std::string> GtkBackend::is_visible(std::string_view label) {
    // Reports the widget's visible flag as show and hide set it, not whether the window is on
    // screen.
    return with_window<std::expected<bool, std::string>>(
        "is_visible", label,
        [](GtkWindowEntry& entry) { return gtk_widget_get_visible(entry.window) != FALSE; });
}

std::expected<Position, std::string> GtkBackend::outer_position(std::string_view label) {
    // The cached position is in physical pixels and can lag GTK until the next configure event.
    auto geometry = cached_geometry(label);
    if (!geometry) {
        return std::unexpected(geometry.error());
    }
    return geometry->position;
}

std::expected<Size, std::string> GtkBackend::outer_size(std::string_view label) {
    auto geometry = cached_geometry(label);
    if (!geometry) {
        return std::unexpected(geometry.error());
    }
    return geometry->size;
}

Status GtkBackend::set_size(std::string_view label, Size size) {
    return with_window<Status>("set_size", label, [&](GtkWindowEntry& entry) -> Status {
        // At scale 2, a requested 1920×1080 asks GTK for 960×540. The floor of 1 keeps a zero or
        // tiny size from reaching GTK.
        int scale = gtk_widget_get_scale_factor(entry.window);
        gtk_window_resize(GTK_WINDOW(entry.window), std::max(1, to_logical(size.width, scale)),
                          std::max(1, to_logical(size.height, scale)));
        return {};
    });
}

Status GtkBackend::set_position(std::string_view label, Position position) {
    return with_window<Status>("set_position", label, [&](GtkWindowEntry& entry) -> Status {
        int scale = gtk_widget_get_scale_factor(entry.window);
        gtk_window_move(GTK_WINDOW(entry.window), to_logical(position.x, scale),
                        to_logical(position.y, scale));
        // Refreshes the cache at once rather than waiting for a configure event, so a following
        // outer_position reads what GTK reports after the move.
        window_configured(std::string(label));
        return {};
    });
}

Status GtkBackend::set_inner_size(std::string_view label, double width, double height) {
    return with_window<Status>("set_inner_size", label, [&](GtkWindowEntry& entry) -> Status {
        // The page's own size is asked of the view; the window, which is not resizable,
        // takes what its title bar and the view need.
        request_page_size(entry, width, height);
        // Asking for 1×1 shrinks the window to the least it may be, which is what its title bar
        // and the view's request need.
        gtk_window_resize(GTK_WINDOW(entry.window), 1, 1);
        return {};
    });
}

Status GtkBackend::center(std::string_view label) {
    return with_window<Status>("center", label, [&](GtkWindowEntry& entry) -> Status {
        GdkDisplay* display = gtk_widget_get_display(entry.window);
        // The monitor chosen is the one under the pointer, not the one holding the window.
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int px = 0, py = 0;
        gdk_device_get_position(pointer, nullptr, &px, &py);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, px, py);
        if (!monitor) {
            return std::unexpected("no display under the pointer");
        }
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        // A window never shown has no size of its own yet; it will take what it needs.
        int width = 0, height = 0;
        if (gtk_widget_get_mapped(entry.window)) {
            gtk_window_get_size(GTK_WINDOW(entry.window), &width, &height);
        } else {
            GtkRequisition natural;
            gtk_widget_get_preferred_size(entry.window, nullptr, &natural);
            width = natural.width;
            height = natural.height;
        }
        // Centres in the work area, which leaves out panels. With an area at x 0, width 1920,
        // height 1040 and a window of 800×600, the window lands at (560, 220). A window taller
        // than the area keeps its top at the area's top.
        gtk_window_move(GTK_WINDOW(entry.window), area.x + (area.width - width) / 2,
                        area.y + std::max(0, (area.height - height) / 2));
        window_configured(std::string(label));
        return {};
    });
}

std::expected<double, std::string> GtkBackend::scale_factor(std::string_view label) {
    auto geometry = cached_geometry(label);
    if (!geometry) {
        return std::unexpected(geometry.error());
    }
    // GTK's scale is a whole number; it is only widened to double here.
    return static_cast<double>(geometry->scale);
}

// Stores position and size in physical pixels by multiplying GTK's logical values by the scale. At
// scale 2, a window at (100, 50) sized 800×600 is cached as (200, 100) and 1600×1200. Negative
// sizes count as 0 before the unsigned cast. Does nothing for an unknown label.
void GtkBackend::window_configured(const std::string& label) {
    auto* entry = find(label);
    if (!entry) {
        return;
    }
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(entry->window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(entry->window), &width, &height);
    int scale = std::max(gtk_widget_get_scale_factor(entry->window), 1);
    {
        // Only the cache write holds the lock; GTK is queried outside it.
        std::lock_guard lock(geometry_mutex_);
        geometry_[label] = {{x * scale, y * scale},
                            {static_cast<std::uint32_t>(std::max(width, 0) * scale),
                             static_cast<std::uint32_t>(std::max(height, 0) * scale)},
                            scale};
    }
    follow_window(*entry);
}

Status GtkBackend::raise_above_panels(std::string_view label) {
    return with_window<Status>("raise_above_panels", label, [](GtkWindowEntry& entry) -> Status {
        GtkWindow* w = GTK_WINDOW(entry.window);
        // A utility window kept above is stacked over docks and top bars and may cover
        // them; the hint only takes effect while the window is unmapped, so a mapped window
        // without it is withdrawn and mapped again.
        bool remap = gtk_widget_get_mapped(entry.window) &&
                     gtk_window_get_type_hint(w) != GDK_WINDOW_TYPE_HINT_UTILITY;
        // Only a mapped window that is not yet a utility window is withdrawn and shown again, so
        // repeated calls on a raised window do not make it flicker.
        if (remap) {
            gtk_widget_hide(entry.window);
        }
        gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(w, TRUE);
        if (remap) {
            gtk_widget_show(entry.window);
        }
        // An unrealized window has no GdkWindow, so the raise is skipped. The keep-above flag
        // still holds when it maps.
        if (GdkWindow* gdk_window = gtk_widget_get_window(entry.window)) {
            gdk_window_raise(gdk_window);
        }
        return {};
    });
}

void GtkBackend::start_dragging(std::string_view label) {
    auto* entry = find(label);
    // An unknown label is ignored silently, with no error to return.
    if (!entry) {
        return;
    }
    GdkDisplay* display = gtk_widget_get_display(entry->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Hands the move to the window manager as a drag with button 1, starting from the pointer's
    // current screen position and with no event timestamp.
    gtk_window_begin_move_drag(GTK_WINDOW(entry->window), 1, x, y, GDK_CURRENT_TIME);
}

} // namespace pilloscope::platform
