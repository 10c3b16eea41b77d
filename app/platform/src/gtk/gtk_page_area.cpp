// A transparent window that shows only a part of its page: the page keeps the size and place
// of its area on the desktop, and the window, a smaller one, looks at it through its own
// corner, wherever the window manager let that corner stand.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

struct LogicalArea {
    int x = 0, y = 0, width = 1, height = 1;
};

LogicalArea logical_area(const Rect& area, int scale) {
    auto down = [scale](double v) { return static_cast<int>(std::floor(v / scale)); };
    auto up = [scale](double v) { return static_cast<int>(std::ceil(v / scale)); };
    return {down(area.position.x), down(area.position.y),
            std::max(1, up(static_cast<double>(area.size.width))),
            std::max(1, up(static_cast<double>(area.size.height)))};
}

// The part cut to the page; a window cannot be empty, so nothing left leaves one pixel at the
// nearest place on the page.
LogicalArea cut_part(const std::optional<Rect>& part, const LogicalArea& page) {
    if (!part) {
        return {0, 0, page.width, page.height};
    }
    auto clamp_to = [](long v, int high) {
        return static_cast<int>(std::clamp(v, 0L, long{high}));
    };
    int left = clamp_to(part->position.x, page.width - 1);
    int top = clamp_to(part->position.y, page.height - 1);
    int right = clamp_to(long{part->position.x} + part->size.width, page.width);
    int bottom = clamp_to(long{part->position.y} + part->size.height, page.height);
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

// Whether the first button is down, as the X server last told GDK.
bool button_held(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window) {
        return false;
    }
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

} // namespace

void hold_focus_while_pressed(GtkWidget* window) {
    // Without a window manager the pointer's window has the focus, so the window's move when
    // it grows around a dragged pill takes the focus away from under the held button; the
    // page would take that for the end of the drag. Connected before the view's own handlers.
    g_signal_connect(window, "focus-out-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventFocus*, gpointer) -> gboolean {
                         return button_held(widget) ? TRUE : FALSE;
                     }),
                     nullptr);
}

Status GtkBackend::set_page_area(std::string_view label, Rect area, std::optional<Rect> part) {
    PageArea asked{area, part};
    {
        std::lock_guard lock(geometry_mutex_);
        if (auto it = asked_areas_.find(label); it != asked_areas_.end() && it->second == asked) {
            return {};
        }
    }
    return with_window<Status>("set_page_area", label, [&](GtkWindowEntry& entry) -> Status {
        if (!entry.layout) {
            return std::unexpected(fmt::format("window {} shows its page whole", label));
        }
        entry.page_area = asked;
        {
            std::lock_guard lock(geometry_mutex_);
            asked_areas_[std::string(label)] = asked;
        }
        apply_page_area(entry);
        return {};
    });
}

void GtkBackend::apply_page_area(GtkWindowEntry& entry) {
    if (!entry.layout || !entry.page_area) {
        return;
    }
    int scale = std::max(gtk_widget_get_scale_factor(entry.window), 1);
    LogicalArea page = logical_area(entry.page_area->area, scale);
    LogicalArea part = cut_part(entry.page_area->part, page);
    gtk_widget_set_size_request(GTK_WIDGET(entry.view), page.width, page.height);
    // The layout asks for no more than the part, so the window may be as small.
    gtk_widget_set_size_request(entry.layout, part.width, part.height);
    // A window that is not resizable keeps at least its default size.
    gtk_window_set_default_size(GTK_WINDOW(entry.window), part.width, part.height);
    gtk_window_resize(GTK_WINDOW(entry.window), part.width, part.height);
    gtk_window_move(GTK_WINDOW(entry.window), page.x + part.x, page.y + part.y);
    follow_window(entry);
}

void GtkBackend::follow_window(GtkWindowEntry& entry) {
    if (!entry.layout) {
        return;
    }
    Position offset;
    if (entry.page_area) {
        int scale = std::max(gtk_widget_get_scale_factor(entry.window), 1);
        LogicalArea page = logical_area(entry.page_area->area, scale);
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(entry.window), &x, &y);
        offset = {x - page.x, y - page.y};
    }
    if (offset == entry.page_offset) {
        return;
    }
    entry.page_offset = offset;
    gtk_layout_move(GTK_LAYOUT(entry.layout), GTK_WIDGET(entry.view), -offset.x, -offset.y);
    apply_input_shape(entry);
    apply_visible_shape(entry);
}

void GtkBackend::scale_changed(const std::string& label) {
    if (auto* entry = find(label)) {
        apply_page_area(*entry);
    }
}

void GtkBackend::watch_scale(GtkWindowEntry& entry) {
    g_signal_connect(entry.window, "notify::scale-factor",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* binding = static_cast<ViewBinding*>(data);
                         binding->backend->scale_changed(binding->label);
                     }),
                     entry.binding.get());
}

} // namespace pilloscope::platform
