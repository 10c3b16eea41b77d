// Windows by label: their making in named steps, the fate of their page and their end.

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "gtk_backend.hpp"
#include "image_pixbuf.hpp"
#include "x_window_manager.hpp"

namespace pilloscope::platform {
namespace {

// Transparent windows paint nothing themselves; the web view draws on a clear surface.
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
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
    gtk_widget_show_all(bar);
    gtk_window_set_titlebar(window, bar);
}

void paint_clear(GtkWidget* window) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
}

// The window-manager states a window asks for, as flags in a signal's data.
constexpr unsigned above = 1, sticky = 2, untasked = 4;

// A window manager may still be letting go of a window withdrawn a moment before as it maps
// again, and then clears the states the window set for its new start (KWin does); asked once
// the window is mapped, they reach the window manager after it has taken the window anew.
gboolean ask_states_again(GtkWidget* window, GdkEvent*, gpointer data) {
    const auto asked = GPOINTER_TO_UINT(data);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (asked & above) {
        gdk_window_set_keep_above(gdk_window, TRUE);
    }
    if (asked & sticky) {
        gdk_window_stick(gdk_window);
    }
    if (asked & untasked) {
        gdk_window_set_skip_taskbar_hint(gdk_window, TRUE);
        gdk_window_set_skip_pager_hint(gdk_window, TRUE);
    }
    return FALSE;
}

// A toplevel, not yet realized, with the options' title, size, window-manager hints, title bar
// and transparency.
GtkWidget* new_toplevel(const WindowOptions& options) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window);
    gtk_window_set_title(w, options.title.c_str());
    if (!options.title_hidden) {
        gtk_window_set_default_size(w, static_cast<int>(std::lround(options.width)),
                                    static_cast<int>(std::lround(options.height)));
    }
    gtk_window_set_resizable(w, options.resizable);
    gtk_window_set_decorated(w, options.decorations);
    gtk_window_set_keep_above(w, options.always_on_top);
    if (options.transparent && options.always_on_top) {
        // An overlay is raised above the panels at start (raise_above_panels); with the hint
        // before its first map it need not be withdrawn and mapped again for it, a withdrawal
        // that a window manager which has not yet seen the map can lose the window to.
        gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    gtk_window_set_skip_taskbar_hint(w, options.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, options.skip_taskbar);
    gtk_window_set_focus_on_map(w, options.focused);
    if (options.visible_on_all_workspaces) {
        gtk_window_stick(w);
    }
    const unsigned asked = (options.always_on_top ? above : 0U) |
                           (options.visible_on_all_workspaces ? sticky : 0U) |
                           (options.skip_taskbar ? untasked : 0U);
    if (asked != 0) {
        g_signal_connect(window, "map-event", G_CALLBACK(ask_states_again),
                         GUINT_TO_POINTER(asked));
    }
    if (options.centered) {
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    }
    if (options.title_hidden && options.decorations) {
        add_flat_title_bar(w, options);
    }
    if (options.transparent) {
        paint_clear(window);
    }
    return window;
}

// The window's own signals: its end, its moves and sizes, and the keys pressed in it.
void watch_window(const GtkWindowEntry& entry) {
    g_signal_connect(entry.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* binding = static_cast<ViewBinding*>(data);
                         binding->backend->window_destroyed(binding->label);
                     }),
                     entry.binding.get());
    g_signal_connect(entry.window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* binding = static_cast<ViewBinding*>(data);
                         binding->backend->window_configured(binding->label);
                         return FALSE;
                     }),
                     entry.binding.get());
    g_signal_connect(entry.window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) {
                         auto* binding = static_cast<ViewBinding*>(data);
                         return gboolean(binding->backend->window_key(binding->label, event));
                     }),
                     entry.binding.get());
}

// Tells the window manager which of its own controls the window allows.
void limit_functions(GtkWidget* window, const WindowOptions& options) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !options.decorations) {
        return;
    }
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

} // namespace

Status GtkBackend::set_default_window_icon(const Image& icon) {
    return on_main(
        "set_default_window_icon",
        [&]() -> Status {
            auto pixbuf = image_pixbuf(icon);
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
            if (options.label.empty() || windows_.contains(options.label)) {
                return std::unexpected(
                    fmt::format("a window labelled \"{}\" cannot be made", options.label));
            }
            GtkWidget* window = new_toplevel(options);
            GtkWindowEntry& entry = windows_[options.label];
            entry.window = window;
            entry.transparent = options.transparent;
            // Nothing to show until told (without a compositor it would be a black sheet), and
            // no click taken from what lies below.
            if (options.transparent) {
                entry.visible_shape.emplace();
                entry.input_shape.emplace();
                apply_input_shape(entry);
            }
            add_view(entry, options);
            watch_window(entry);
            show_and_load(entry, options);
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

void GtkBackend::add_view(GtkWindowEntry& entry, const WindowOptions& options) {
    entry.binding =
        std::make_unique<ViewBinding>(ViewBinding{this, options.label, ++next_view_serial_});
    entry.view = make_view(options, entry.binding.get());
    watch_page(entry);
    if (entry.transparent) {
        // The layout gives the view the size it asks for, whatever the window's own.
        entry.layout = gtk_layout_new(nullptr, nullptr);
        gtk_widget_set_size_request(GTK_WIDGET(entry.view), static_cast<int>(options.width),
                                    static_cast<int>(options.height));
        gtk_layout_put(GTK_LAYOUT(entry.layout), GTK_WIDGET(entry.view), 0, 0);
        hold_focus_while_pressed(entry.window);
        gtk_container_add(GTK_CONTAINER(entry.window), entry.layout);
        gtk_widget_show(entry.layout);
        watch_scale(entry);
    } else {
        gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));
    }
}

void GtkBackend::show_and_load(GtkWindowEntry& entry, const WindowOptions& options) {
    if (options.title_hidden) {
        request_page_size(entry, options.width, options.height);
    }
    gtk_widget_show(GTK_WIDGET(entry.view));
    gtk_widget_realize(entry.window);
    gtk_widget_realize(GTK_WIDGET(entry.view));
    limit_functions(entry.window, options);
    if (entry.transparent) {
        entry.above_later_windows = stand_where_asked(entry.window);
    }
    apply_visible_shape(entry);
    if (options.visible) {
        gtk_widget_show(entry.window);
    }
    window_configured(options.label);
    entry.page_uri = fmt::format("app://localhost/{}", options.page);
    webkit_web_view_load_uri(entry.view, entry.page_uri.c_str());
}

// Tells page_event how the window's page fares: its first load, a failed load, the end of its
// web process. The signals go with the view's other handlers when the window is destroyed.
void GtkBackend::watch_page(GtkWindowEntry& entry) {
    auto* binding = entry.binding.get();
    g_signal_connect(entry.view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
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
                         return FALSE;
                     }),
                     binding);
    g_signal_connect(
        entry.view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
            auto* b = static_cast<ViewBinding*>(data);
            b->backend->page_process_ended(b->label, reason);
        }),
        binding);
    // Removed by page_event or when the window is destroyed, before the binding goes.
    entry.load_wait = g_timeout_add_seconds(
        static_cast<guint>(page_load_limit.count()),
        +[](gpointer data) -> gboolean {
            auto* b = static_cast<ViewBinding*>(data);
            b->backend->page_event(b->label, PageEvent::load_timed_out);
            return G_SOURCE_REMOVE;
        },
        binding);
}

void GtkBackend::page_event(const std::string& label, PageEvent event) {
    auto* entry = find(label);
    if (!entry) {
        return;
    }
    const bool loading = entry->load_wait != 0;
    if (event == PageEvent::load_timed_out) {
        entry->load_wait = 0; // the source ends itself
    } else if (loading) {
        g_source_remove(std::exchange(entry->load_wait, 0));
    }
    if (event == PageEvent::loaded) {
        entry->page_gone = false;
        entry->loaded_at = std::chrono::steady_clock::now();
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

Status GtkBackend::on_page_lost(std::string_view label, std::function<void()> handler) {
    return with_window<Status>("on_page_lost", label, [&](GtkWindowEntry& entry) -> Status {
        entry.on_page_lost.push_back(std::move(handler));
        return {};
    });
}

Status GtkBackend::on_destroyed(std::string_view label, std::function<void()> handler) {
    return with_window<Status>("on_destroyed", label, [&](GtkWindowEntry& entry) -> Status {
        entry.on_destroyed.push_back(std::move(handler));
        return {};
    });
}

void GtkBackend::window_destroyed(const std::string& label) {
    auto node = windows_.extract(label);
    if (node.empty()) {
        return;
    }
    if (node.mapped().load_wait != 0) {
        g_source_remove(std::exchange(node.mapped().load_wait, 0));
    }
    if (node.mapped().revival_wait != 0) {
        g_source_remove(std::exchange(node.mapped().revival_wait, 0));
    }
    {
        std::lock_guard lock(geometry_mutex_);
        geometry_.erase(label);
        asked_areas_.erase(label);
    }
    // Messages from the page may still be on their way; they must not reach a freed binding.
    GtkWindowEntry& entry = node.mapped();
    if (entry.view) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(entry.view),
                                             entry.binding.get());
        g_signal_handlers_disconnect_by_data(entry.view, entry.binding.get());
    }
    for (auto& handler : entry.on_destroyed) {
        handler();
    }
    // The binding dies with the node, after every signal of this window has been delivered.
}

bool GtkBackend::view_alive(std::string_view label, std::uint64_t serial) {
    auto* entry = find(label);
    return entry && entry->binding && entry->binding->serial == serial;
}

} // namespace pilloscope::platform
