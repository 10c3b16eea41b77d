// Start-up, the event loop, running work on the main thread, exit and take-down.

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <fmt/format.h>

#include "gtk_backend.hpp"

namespace pilloscope::platform {

std::expected<std::unique_ptr<Platform>, std::string> make_gtk_platform(GtkOptions options) {
    // Moving windows, keeping them above panels, input shapes across clients and the global
    // pointer are X11 features; on a Wayland desktop this runs through XWayland.
    gdk_set_allowed_backends("x11");
    // GTK's accessibility bridge keeps a session-bus connection of its own that nothing ever
    // dispatches, so every call to it waits until the caller gives up. The windows hold web
    // views, whose accessibility WebKit serves over its own connection. Set for gtk_init only
    // (no other thread reads the environment yet), so that nothing started later inherits it.
    const bool bridge_set = std::getenv("NO_AT_BRIDGE") != nullptr;
    if (!bridge_set) {
        ::setenv("NO_AT_BRIDGE", "1", 1);
    }
    const bool opened = gtk_init_check(nullptr, nullptr);
    if (!bridge_set) {
        ::unsetenv("NO_AT_BRIDGE");
    }
    if (!opened) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(fmt::format("cannot open the X display{}{}",
                                           display ? " " : " (DISPLAY is not set)",
                                           display ? display : ""));
    }
    auto backend = std::make_unique<GtkBackend>(std::move(options));
    if (auto started = backend->start(); !started) {
        return std::unexpected(started.error());
    }
    return backend;
}

GtkBackend::GtkBackend(GtkOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
    if (composited_handler_ != 0) {
        g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
    }
    if (monitors_handler_ != 0) {
        g_signal_handler_disconnect(gdk_screen_get_default(), monitors_handler_);
    }
    for (guint source : signal_sources_) {
        g_source_remove(source);
    }
    remove_icon_files();
}

bool GtkBackend::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

bool GtkBackend::post(std::function<void()> task) {
    if (loop_ended_) {
        return false;
    }
    // The one place where a closure is handed to GLib: the source owns it and frees it in
    // its destroy notification, whether or not it ran.
    auto* owned = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

std::expected<int, std::string> GtkBackend::run() {
    if (!is_main_thread()) {
        return std::unexpected("the event loop must run on the main thread");
    }
    if (loop_running_.exchange(true)) {
        return std::unexpected("the event loop is already running");
    }
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    g_main_loop_run(loop_.get());
    loop_ended_ = true;
    remove_icon_files();
    return exit_status_;
}

void GtkBackend::catch_ending_signals() {
    // A logout, kill or Ctrl+C ends the program as Quit does: GLib turns the signal into a
    // main-loop event, so the handler itself does nothing but wake the loop. One that comes
    // before the loop runs waits for it.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        signal_sources_.push_back(g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                static_cast<GtkBackend*>(data)->exit(0);
                return G_SOURCE_CONTINUE;
            },
            this));
    }
}

void GtkBackend::exit(int status) {
    (void)post([this, status] {
        exit_status_ = status;
        if (loop_) {
            g_main_loop_quit(loop_.get());
        } else {
            remove_icon_files();
            std::_Exit(status);
        }
    });
}

Status GtkBackend::take_down() {
    return on_main(
        "take_down",
        [this]() -> Status {
            std::vector<GtkWidget*> windows;
            for (auto& [label, entry] : windows_) {
                // They would answer for a shell that is going away.
                entry.on_destroyed.clear();
                entry.on_page_lost.clear();
                windows.push_back(entry.window);
            }
            for (GtkWidget* window : windows) {
                gtk_widget_destroy(window);
            }
            for (auto& [id, entry] : trays_) {
                // Tray hosts drop a passive item at once; the indicator goes with its entry.
                app_indicator_set_status(entry.indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
            }
            trays_.clear();
            gdk_display_flush(gdk_display_get_default());
            exit_status_ = 0;
            if (loop_) {
                g_main_loop_quit(loop_.get());
            }
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

void GtkBackend::set_page_setup(PageSetup setup) {
    (void)on_main(
        "set_page_setup",
        [&] {
            pages_ = std::move(setup);
            return true;
        },
        false);
}

void GtkBackend::set_command_handler(CommandHandler handler) {
    (void)on_main(
        "set_command_handler",
        [&] {
            command_handler_ = std::move(handler);
            return true;
        },
        false);
}

void GtkBackend::set_menu_handler(MenuHandler handler) {
    (void)on_main(
        "set_menu_handler",
        [&] {
            menu_handler_ = std::move(handler);
            return true;
        },
        false);
}

void GtkBackend::menu_activated(const std::string& id) {
    if (menu_handler_) {
        menu_handler_(id);
    }
}

Status GtkBackend::set_app_menu(const Menu& menu) {
    // A tray program on Linux shows no menu bar; the menu is kept for its accelerators.
    return on_main(
        "set_app_menu",
        [&]() -> Status {
            app_menu_ = menu;
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

} // namespace pilloscope::platform
