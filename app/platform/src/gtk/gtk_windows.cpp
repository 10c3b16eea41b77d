// Windows by label: creation, visibility, geometry in physical pixels, click-through and
// stacking above the desktop's panels.

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "gtk_backend.hpp"
#include "image_pixbuf.hpp"

namespace pilloscope::platform {
namespace {

// Transparent windows paint nothing themselves; the web view draws on a clear surface.
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    // SOURCE replaces the surface's pixels with transparent ones instead of blending over what is
    // already there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // FALSE lets drawing go on to the children, so the view still paints over the cleared surface.
    return FALSE;
}

// Divides physical pixels by the integer scale and rounds halves away from zero, so 1001 at scale
// 2 gives lround(500.5) = 501. A scale of 0 or below counts as 1.
int to_logical(double physical, int scale) {
    return static_cast<int>(std::lround(physical / std::max(scale, 1)));
}

// Our small windows are dark pages; their title bar takes the same ground so that it reads as
// part of the page, and carries only the buttons the window allows.
constexpr const char* flat_title_bar_style =
    "headerbar { background: #0e0f10; border: none; box-shadow: none; min-height: 0;"
    " padding: 0 4px; }"
    "headerbar button { color: rgba(255, 255, 255, 0.6); }"
    "headerbar button:hover { color: rgba(255, 255, 255, 0.9); }";
// Without an alpha channel GTK frames a window that draws its own title bar with a light
// border of the theme's; the page's edge is frame enough.
constexpr const char* flat_frame_style =
    "window, window.solid-csd { background-color: #0e0f10; padding: 0; margin: 0; border: none;"
    " box-shadow: none; }"
    "decoration { border: none; border-radius: 0; margin: 0; padding: 0; box-shadow: none; }";

// The CSS goes on this widget's own style context at application priority, so it outranks the
// theme for that widget.
void add_style(GtkWidget* widget, const char* style) {
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), style, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void add_flat_title_bar(GtkWindow* window, const WindowOptions& options) {
    GtkWidget* bar = gtk_header_bar_new();
    GtkHeaderBar* header = GTK_HEADER_BAR(bar);
    gtk_header_bar_set_show_close_button(header, TRUE);
    // Nothing stands before the colon, so every button sits on the right. With minimizable and
    // maximizable set but resizable not, the layout is ":minimize,close", because maximize needs
    // both flags.
    std::string buttons = ":";
    if (options.minimizable) {
        buttons += "minimize,";
    }
    if (options.maximizable && options.resizable) {
        buttons += "maximize,";
    }
    buttons += "close";
    gtk_header_bar_set_decoration_layout(header, buttons.c_str());
    // The window takes its title from the bar's, so the bar holds it; an empty widget in the
    // title's place keeps it from being drawn.
    gtk_header_bar_set_title(header, options.title.c_str());
    gtk_header_bar_set_custom_title(header, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    add_style(bar, flat_title_bar_style);
    add_style(GTK_WIDGET(window), flat_frame_style);
    // The bar and its children are shown before it is handed to the window, which then shows them
    // along with itself.
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(window, bar);
}

// Tells the window manager which of its own controls the window allows.
void limit_functions(GtkWidget* window, const WindowOptions& options) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    // Needs a realized window, which create_window provides before calling. Without decorations
    // the window manager draws no controls, so there is nothing to limit.
    if (!gdk_window || !options.decorations) {
        return;
    }
    // Move and close are always allowed. With resizable off and maximizable on, the set is
    // MOVE|CLOSE, plus MINIMIZE if minimizable, and never MAXIMIZE.
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (options.resizable) {
        functions |= GDK_FUNC_RESIZE;
    }
    if (options.minimizable) {
        functions |= GDK_FUNC_MINIMIZE;
    }
    if (options.maximizable && options.resizable) {
        functions |= GDK_FUNC_MAXIMIZE;
    }
    gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

// Clamps to 1..100000 and then rounds up, so 0 or a negative size gives 1, 250.2 gives 251, and
// the result always fits in an int.
int whole_pixels(double logical) {
    return static_cast<int>(std::ceil(std::clamp(logical, 1.0, 100000.0)));
}

} // namespace

// Tells page_event how the window's page fares: its first load, a failed load, the end of its
// web process. The signals go with the view's other handlers when the window is destroyed.
void GtkBackend::watch_page(GtkWindowEntry& entry) {
    // Every handler gets the binding pointer. A unique_ptr in the entry owns it, so its address
    // holds steady while the entry lives.
    auto* binding = entry.binding.get();
    g_signal_connect(entry.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         // Only the finished stage counts, and every finished load reports loaded,
                         // not just the first.
                         if (event == WEBKIT_LOAD_FINISHED) {
                             auto* b = static_cast<ViewBinding*>(data);
                             b->backend->page_event(b->label, PageEvent::loaded);
                         }
                     }),
                     binding);
    g_signal_connect(entry.view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                    gpointer data) -> gboolean {
                         auto* b = static_cast<ViewBinding*>(data);
                         b->backend->page_event(b->label, PageEvent::load_failed);
                         // FALSE lets other handlers and WebKit's own handling of the failure run.
                         return FALSE;
                     }),
                     binding);
    g_signal_connect(
        entry.view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            auto* b = static_cast<ViewBinding*>(data);
            b->backend->page_event(b->label, PageEvent::process_ended);
        }),
        binding);
    // Removed by page_event or when the window is destroyed, before the binding goes.
    entry.load_wait = g_timeout_add_seconds(
        static_cast<guint>(page_load_limit.count()),
        +[](gpointer data) -> gboolean {
            auto* b = static_cast<ViewBinding*>(data);
            b->backend->page_event(b->label, PageEvent::load_timed_out);
            // The timer fires once: returning G_SOURCE_REMOVE ends the source, which is why
            // page_event clears load_wait on a timeout without removing the source.
            return G_SOURCE_REMOVE;
        },
        binding);
}

GtkWindowEntry* GtkBackend::find(std::string_view label) {
    auto it = windows_.find(label);
    // Yields null for an unknown label, and callers check for it.
    return it == windows_.end() ? nullptr : &it->second;
}

std::expected<WindowGeometry, std::string>
GtkBackend::cached_geometry(std::string_view label) const {
    // Read under geometry_mutex_, like every other use of geometry_ here.
    std::lock_guard lock(geometry_mutex_);
    auto it = geometry_.find(label);
    if (it == geometry_.end()) {
        return std::unexpected(no_window(label));
    }
    return it->second;
}

Status GtkBackend::set_default_window_icon(const Image& icon) {
    // Runs the work on the main loop. If that loop is gone, the call returns loop_gone's error
    // instead.
    return on_main(
        "set_default_window_icon",
        [&]() -> Status {
            auto pixbuf = image_pixbuf(icon);
            // An image that cannot become a pixbuf fails with unfit_pixels and leaves the current
            // default icon alone.
            if (!pixbuf) {
                return std::unexpected(std::string(unfit_pixels));
            }
            gtk_window_set_default_icon(pixbuf.get());
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

Status GtkBackend::create_window(const WindowOptions& options) {
    return on_main(
        "create_window",
        [&]() -> Status {
            // An empty or already used label is refused before any widget is made, so there is
            // nothing to undo.
            if (options.label.empty() || windows_.contains(options.label)) {
                return std::unexpected(
                    fmt::format("a window labelled \"{}\" cannot be made", options.label));
            }
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            GtkWindow* w = GTK_WINDOW(window);
            gtk_window_set_title(w, options.title.c_str());
            // A window with a hidden title gets no default size. The view's size request further
            // down sizes the page itself instead.
            if (!options.title_hidden) {
                gtk_window_set_default_size(w, static_cast<int>(std::lround(options.width)),
                                            static_cast<int>(std::lround(options.height)));
            }
            gtk_window_set_resizable(w, options.resizable);
            gtk_window_set_decorated(w, options.decorations);
            gtk_window_set_keep_above(w, options.always_on_top);
            gtk_window_set_skip_taskbar_hint(w, options.skip_taskbar);
            // Both hints follow skip_taskbar, so such a window leaves the pager as well as the
            // taskbar.
            gtk_window_set_skip_pager_hint(w, options.skip_taskbar);
            gtk_window_set_focus_on_map(w, options.focused);
            if (options.visible_on_all_workspaces) {
                gtk_window_stick(w);
            }
            if (options.centered) {
                // GTK applies this centring when the window first shows. The center method can do
                // it again later on the pointer's monitor.
                gtk_window_set_position(w, GTK_WIN_POS_CENTER);
            }
            // The flat bar is only for decorated windows; an undecorated one has no title bar at
            // all.
            if (options.title_hidden && options.decorations) {
                add_flat_title_bar(w, options);
            }
            if (options.transparent) {
                GdkScreen* screen = gtk_widget_get_screen(window);
                // If the screen offers no RGBA visual, the default one stays, but the window is
                // still painted clear.
                if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
                    gtk_widget_set_visual(window, visual);
                }
                gtk_widget_set_app_paintable(window, TRUE);
                g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
            }

            // operator[] creates the entry; the label was checked to be absent above.
            GtkWindowEntry& entry = windows_[options.label];
            entry.window = window;
            entry.transparent = options.transparent;
            // Nothing to show until told: without a compositor it would be a black sheet.
            if (options.transparent) {
                entry.visible_shape.emplace();
            }
            entry.binding = std::make_unique<ViewBinding>(
                ViewBinding{this, options.label, ++next_view_serial_});
            entry.view = make_view(options, entry.binding.get());
            // watch_page reads entry.view and entry.binding, so it must follow make_view.
            watch_page(entry);
            gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry.view));
            // The destroy handler is what takes the entry out of windows_, through
            // window_destroyed.
            g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                 auto* binding = static_cast<ViewBinding*>(data);
                                 binding->backend->window_destroyed(binding->label);
                             }),
                             entry.binding.get());
            g_signal_connect(window, "configure-event",
                             G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                 auto* binding = static_cast<ViewBinding*>(data);
                                 // Every configure event refreshes the cached geometry. Returning
                                 // FALSE lets GTK handle the event as usual.
                                 binding->backend->window_configured(binding->label);
                                 return FALSE;
                             }),
                             entry.binding.get());
            g_signal_connect(window, "key-press-event",
                             G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) {
                                 auto* binding = static_cast<ViewBinding*>(data);
                                 // window_key's answer decides whether the key press stops here or
                                 // goes on to the view.
                                 return gboolean(
                                     binding->backend->window_key(binding->label, event));
                             }),
                             entry.binding.get());
            if (options.title_hidden) {
                // The request sits on the view, so the window grows by its title bar's height
                // around the page.
                gtk_widget_set_size_request(GTK_WIDGET(entry.view), whole_pixels(options.width),
                                            whole_pixels(options.height));
            }
            gtk_widget_show(GTK_WIDGET(entry.view));
            // Realizing before any show gives the window a GdkWindow now. limit_functions and
            // apply_visible_shape need one even for a window that stays hidden.
            gtk_widget_realize(window);
            gtk_widget_realize(GTK_WIDGET(entry.view));
            limit_functions(window, options);
            apply_visible_shape(entry);
            if (options.visible) {
                gtk_widget_show(window);
            }
            // Seeds geometry_ so that has_window and outer_size answer before any configure event
            // arrives.
            window_configured(options.label);
            std::string uri = fmt::format("app://localhost/{}", options.page);
            webkit_web_view_load_uri(entry.view, uri.c_str());
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

void GtkBackend::window_destroyed(const std::string& label) {
    // Extracting removes the entry from windows_ at once, so find and view_alive stop seeing it.
    // The node keeps the binding alive until this function returns.
    auto node = windows_.extract(label);
    if (node.empty()) {
        return;
    }
    // The timer's data is the binding, which dies with the node, so the timer is removed first.
    if (node.mapped().load_wait != 0) {
        g_source_remove(std::exchange(node.mapped().load_wait, 0));
    }
    {
        std::lock_guard lock(geometry_mutex_);
        // From here has_window answers false for this label.
        geometry_.erase(label);
    }
    // Messages from the page may still be on their way; they must not reach a freed binding.
    GtkWindowEntry& entry = node.mapped();
    if (entry.view) {
        // Handlers on both the content manager and the view are matched by the binding pointer
        // they were given as data.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry.view),
                                             entry.binding.get());
        g_signal_handlers_disconnect_by_data(entry.view, entry.binding.get());
    }
    // The handlers run on the detached node, so a handler that looks up the label finds no window.
    for (auto& handler : entry.on_destroyed) {
        handler();
    }
    // The binding dies with the node, after every signal of this window has been delivered.
}

// A window closed and made again under the same label carries a new serial, so this returns false
// for a serial taken from the earlier view.
bool GtkBackend::view_alive(std::string_view label, std::uint64_t serial) {
    auto* entry = find(label);
    return entry && entry->binding && entry->binding->serial == serial;
}

bool GtkBackend::has_window(std::string_view label) {
    // Reads only geometry_, so it takes the mutex and never touches windows_.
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
        // Presenting raises and activates the window; the view then takes keyboard focus.
        gtk_window_present(GTK_WINDOW(entry.window));
        gtk_widget_grab_focus(GTK_WIDGET(entry.view));
        return {};
    });
}

Status GtkBackend::close(std::string_view label) {
    return with_window<Status>("close", label, [](GtkWindowEntry& entry) -> Status {
        // Behaves like the close button. The destroy handler, if the window is destroyed, removes
        // the entry.
        gtk_window_close(GTK_WINDOW(entry.window));
        return {};
    });
}

std::expected<bool, std::string> GtkBackend::is_visible(std::string_view label) {
    return with_window<std::expected<bool, std::string>>(
        "is_visible", label,
        [](GtkWindowEntry& entry) { return gtk_widget_get_visible(entry.window) != FALSE; });
}

std::expected<Position, std::string> GtkBackend::outer_position(std::string_view label) {
    // Returns the cached physical position, not a fresh query of GTK.
    auto geometry = cached_geometry(label);
    if (!geometry) {
        return std::unexpected(geometry.error());
    }
    return geometry->position;
}

std::expected<Size, std::string> GtkBackend::outer_size(std::string_view label) {
    // Returns the cached physical size, which window_configured stores.
    auto geometry = cached_geometry(label);
    if (!geometry) {
        return std::unexpected(geometry.error());
    }
    return geometry->size;
}

Status GtkBackend::set_size(std::string_view label, Size size) {
    return with_window<Status>("set_size", label, [&](GtkWindowEntry& entry) -> Status {
        // Sizes arrive in physical pixels: 1920×1080 at scale 2 asks GTK for 960×540, and never
        // less than 1×1.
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
        // Updates the cache at once rather than waiting for GTK's configure event.
        window_configured(std::string(label));
        return {};
    });
}

Status GtkBackend::set_inner_size(std::string_view label, double width, double height) {
    return with_window<Status>("set_inner_size", label, [&](GtkWindowEntry& entry) -> Status {
        // The page's own size is asked of the view; the window, which is not resizable,
        // takes what its title bar and the view need.
        gtk_widget_set_size_request(GTK_WIDGET(entry.view), whole_pixels(width),
                                    whole_pixels(height));
        // Asking for 1×1 lets the window shrink to the least its title bar and the view's request
        // need.
        gtk_window_resize(GTK_WINDOW(entry.window), 1, 1);
        return {};
    });
}

Status GtkBackend::center(std::string_view label) {
    return with_window<Status>("center", label, [&](GtkWindowEntry& entry) -> Status {
        GdkDisplay* display = gtk_widget_get_display(entry.window);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int px = 0, py = 0;
        gdk_device_get_position(pointer, nullptr, &px, &py);
        // Centres on the monitor under the pointer, not the one that holds the window.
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
        // With a work area at x 0, width 1920, height 1040 and an 800×600 window, it moves to
        // (560, 220). Only the vertical offset is held at 0 or more, so a tall window keeps its
        // top at the area's top.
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
    return static_cast<double>(geometry->scale);
}

// Converts logical to physical pixels: at scale 2, a window at (100, 50) sized 800×600 is cached
// as (200, 100) and 1600×1200. Negative sizes become 0 before the unsigned cast.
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
        std::lock_guard lock(geometry_mutex_);
        geometry_[label] = {{x * scale, y * scale},
                            {static_cast<std::uint32_t>(std::max(width, 0) * scale),
                             static_cast<std::uint32_t>(std::max(height, 0) * scale)},
                            scale};
    }
    // A window moved under a still pointer may now lie under it, or no longer.
    pointer_.wake();
}

Status GtkBackend::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window<Status>(
        "set_ignore_cursor_events", label, [&](GtkWindowEntry& entry) -> Status {
            GdkWindow* gdk_window = gtk_widget_get_window(entry.window);
            // An unrealized window has no GdkWindow to shape, so the call fails instead of being
            // remembered for later.
            if (!gdk_window) {
                return std::unexpected(fmt::format("window {} is not realized", label));
            }
            // An empty input shape lets every event through to what lies below; no shape
            // restores the window's own.
            if (ignore) {
                // An empty region means no point of the window takes input.
                CairoRegionPtr nothing(cairo_region_create());
                gdk_window_input_shape_combine_region(gdk_window, nothing.get(), 0, 0);
            } else {
                gdk_window_input_shape_combine_region(gdk_window, nullptr, 0, 0);
            }
            // Without the flush a click that follows at once can still see the old shape.
            gdk_display_flush(gdk_window_get_display(gdk_window));
            return {};
        });
}

Status GtkBackend::raise_above_panels(std::string_view label) {
    return with_window<Status>("raise_above_panels", label, [](GtkWindowEntry& entry) -> Status {
        GtkWindow* w = GTK_WINDOW(entry.window);
        // A utility window kept above is stacked over docks and top bars and may cover
        // them; the hint only takes effect while the window is unmapped.
        bool mapped = gtk_widget_get_mapped(entry.window);
        // Any mapped window is withdrawn and shown again, even one that is already a utility
        // window.
        if (mapped) {
            gtk_widget_hide(entry.window);
        }
        gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(w, TRUE);
        if (mapped) {
            gtk_widget_show(entry.window);
        }
        // Raising needs a GdkWindow, so an unrealized window skips it.
        if (GdkWindow* gdk_window = gtk_widget_get_window(entry.window)) {
            gdk_window_raise(gdk_window);
        }
        return {};
    });
}

void GtkBackend::page_event(const std::string& label, PageEvent event) {
    auto* entry = find(label);
    if (!entry) {
        return;
    }
    // load_wait is nonzero only while the load timer runs, that is, until the first loaded, failed
    // or timed-out event. loading captures that before it is cleared.
    const bool loading = entry->load_wait != 0;
    if (event == PageEvent::load_timed_out) {
        entry->load_wait = 0; // the source ends itself
    } else if (loading) {
        g_source_remove(std::exchange(entry->load_wait, 0));
    }
    if (event == PageEvent::loaded) {
        // Every finished load ends here, so it never reaches the lost-page handlers.
        observe_motion_preference(*entry, label);
        return;
    }
    // A failed load after the first is a navigation refused or gone wrong; the page stays.
    if (event == PageEvent::load_failed && !loading) {
        return;
    }
    // Copied: a handler may close the window, which removes the entry.
    auto handlers = entry->on_page_lost;
    for (auto& handler : handlers) {
        handler();
    }
}

// Each call adds another handler, and page_event runs them in the order they were added.
Status GtkBackend::on_page_lost(std::string_view label, std::function<void()> handler) {
    return with_window<Status>("on_page_lost", label, [&](GtkWindowEntry& entry) -> Status {
        entry.on_page_lost.push_back(std::move(handler));
        return {};
    });
}

// window_destroyed runs these in the order added, after the view's signals have been cut off.
Status GtkBackend::on_destroyed(std::string_view label, std::function<void()> handler) {
    return with_window<Status>("on_destroyed", label, [&](GtkWindowEntry& entry) -> Status {
        entry.on_destroyed.push_back(std::move(handler));
        return {};
    });
}

void GtkBackend::start_dragging(std::string_view label) {
    auto* entry = find(label);
    // An unknown label is ignored, with no error.
    if (!entry) {
        return;
    }
    GdkDisplay* display = gtk_widget_get_display(entry->window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The window manager carries the move as a button-1 drag from the pointer's current screen
    // position.
    gtk_window_begin_move_drag(GTK_WINDOW(entry->window), 1, x, y, GDK_CURRENT_TIME);
}

} // namespace pilloscope::platform
