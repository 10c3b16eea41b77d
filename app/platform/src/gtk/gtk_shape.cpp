// A window's two shapes, kept in its page's pixels and moved with the window's place on its
// page: the input shape, where it takes the pointer (the X server and every compositor route
// by it, so nothing follows the pointer), and the visible shape. Without a compositing manager
// a transparent window's clear pixels show black, so such a window shows only what it was
// told to; with one it is shown whole. The visible shape follows the compositor starting and
// stopping.

#include <cstdio>

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

void say_no_compositor() {
    std::fputs("No compositing window manager is running, so the HUD shows only its pills; a "
               "compositing window manager gives the full look.\n",
               stderr);
    std::fflush(stderr);
}

// Page pixels to the window's own, whose corner lies at `offset` on the page.
CairoRegionPtr window_region(const std::vector<Rect>& shape, Position offset) {
    CairoRegionPtr region(cairo_region_create());
    for (const auto& r : shape) {
        cairo_rectangle_int_t rect{r.position.x - offset.x, r.position.y - offset.y,
                                   static_cast<int>(r.size.width), static_cast<int>(r.size.height)};
        cairo_region_union_rectangle(region.get(), &rect);
    }
    return region;
}

} // namespace

void GtkBackend::watch_compositor() {
    GdkScreen* screen = gdk_screen_get_default();
    composited_ = gdk_screen_is_composited(screen);
    if (!composited_) {
        say_no_compositor();
    }
    composited_handler_ =
        g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen*, gpointer data) {
                             static_cast<GtkBackend*>(data)->composited_changed();
                         }),
                         this);
}

void GtkBackend::composited_changed() {
    bool now = gdk_screen_is_composited(gdk_screen_get_default());
    if (now == composited_) {
        return;
    }
    composited_ = now;
    if (!composited_) {
        say_no_compositor();
    }
    for (auto& [label, entry] : windows_) {
        apply_visible_shape(entry);
    }
}

void GtkBackend::apply_visible_shape(GtkWindowEntry& entry) {
    if (composited_ || !entry.transparent || !entry.visible_shape) {
        gtk_widget_shape_combine_region(entry.window, nullptr);
    } else {
        gtk_widget_shape_combine_region(
            entry.window, window_region(*entry.visible_shape, entry.page_offset).get());
    }
    gdk_display_flush(gtk_widget_get_display(entry.window));
}

void GtkBackend::apply_input_shape(GtkWindowEntry& entry) {
    // GTK keeps the region and sets it again whenever the window is realized anew.
    if (!entry.input_shape) {
        gtk_widget_input_shape_combine_region(entry.window, nullptr);
    } else {
        gtk_widget_input_shape_combine_region(
            entry.window, window_region(*entry.input_shape, entry.page_offset).get());
    }
    // Without the flush a click that follows at once can still meet the old shape.
    gdk_display_flush(gtk_widget_get_display(entry.window));
}

Status GtkBackend::set_input_shape(std::string_view label, std::optional<std::vector<Rect>> shape) {
    return with_window<Status>("set_input_shape", label, [&](GtkWindowEntry& entry) -> Status {
        if (entry.input_shape == shape) {
            return {};
        }
        entry.input_shape = std::move(shape);
        apply_input_shape(entry);
        return {};
    });
}

Status GtkBackend::set_visible_shape(std::string_view label,
                                     std::optional<std::vector<Rect>> shape) {
    return with_window<Status>("set_visible_shape", label, [&](GtkWindowEntry& entry) -> Status {
        entry.visible_shape = std::move(shape);
        apply_visible_shape(entry);
        return {};
    });
}

} // namespace pilloscope::platform
