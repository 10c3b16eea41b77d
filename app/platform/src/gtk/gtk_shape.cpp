// Without a compositing manager a transparent window's clear pixels show black, so such a
// window shows only what it was told to; with one it is shown whole. The shape follows the
// compositor starting and stopping.

#include <cmath>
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

// Physical pixels to the window's logical ones, rounded outward so nothing is cut off.
cairo_rectangle_int_t logical(const Rect& r, int scale) {
    auto down = [scale](double v) { return static_cast<int>(std::floor(v / scale)); };
    auto up = [scale](double v) { return static_cast<int>(std::ceil(v / scale)); };
    double x = r.position.x, y = r.position.y;
    int left = down(x), top = down(y);
    return {left, top, up(x + r.size.width) - left, up(y + r.size.height) - top};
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
        int scale = std::max(gtk_widget_get_scale_factor(entry.window), 1);
        CairoRegionPtr region(cairo_region_create());
        for (const auto& r : *entry.visible_shape) {
            cairo_rectangle_int_t rect = logical(r, scale);
            cairo_region_union_rectangle(region.get(), &rect);
        }
        gtk_widget_shape_combine_region(entry.window, region.get());
    }
    gdk_display_flush(gtk_widget_get_display(entry.window));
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
