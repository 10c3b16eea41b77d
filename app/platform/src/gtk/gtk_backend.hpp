#pragma once
// The GTK backend's one class; its members are defined by concern across gtk_*.cpp.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk_handles.hpp"
#include "pilloscope/platform/gtk_platform.hpp"
#include "pilloscope/platform/icon_folder.hpp"
#include "x_window_manager.hpp"

namespace pilloscope::platform {

class GtkBackend;

// What a web view's signal handlers need to find their way back; lives as long as its window.
struct ViewBinding {
    GtkBackend* backend;
    std::string label;
    // Tells this window's view from a later one made under the same label.
    std::uint64_t serial = 0;
};

// What became of a window's page.
enum class PageEvent { loaded, load_failed, load_timed_out, process_ended };

// A page laid out over `area` (physical pixels) of which the window shows `part` (logical).
struct PageArea {
    Rect area;
    std::optional<Rect> part;
    bool operator==(const PageArea&) const = default;
};

struct GtkWindowEntry {
    GtkWidget* window = nullptr; // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;
    // A transparent window's view sits in a layout, so that the window can show a part of it.
    GtkWidget* layout = nullptr;
    bool transparent = false;
    // The shapes in the page's logical pixels; nothing: the whole window.
    std::optional<std::vector<Rect>> visible_shape; // what shows while no compositor runs
    std::optional<std::vector<Rect>> input_shape;
    std::optional<PageArea> page_area;
    // Where the window's corner lies on its page, logical pixels.
    Position page_offset;
    std::unique_ptr<ViewBinding> binding;
    std::vector<std::function<void()>> on_destroyed;
    std::vector<std::function<void()>> on_page_lost;
    // The timeout that gives up on the first load; 0 once it has finished, failed or run out.
    guint load_wait = 0;
    // What the view was asked to load, so that a page whose web process ended comes back.
    std::string page_uri;
    // From the end of the page's web process until its page is loaded again: events sent
    // meanwhile would be lost, and the page asks for what it needs once it is back.
    bool page_gone = false;
    // The timeout that loads the page again; 0 when none waits.
    guint revival_wait = 0;
    unsigned ends_in_a_row = 0;
    std::optional<std::chrono::steady_clock::time_point> loaded_at;
    // Where the window was left unmanaged: what keeps it above the X windows shown later.
    AboveLaterWindowsPtr above_later_windows;
};

// Keeps a transparent window's focus while the first button is held; before its view is added.
void hold_focus_while_pressed(GtkWidget* window);

// Asks the window's view for a page of `width` x `height` logical pixels, each rounded up to
// a whole number from 1 to 100000.
void request_page_size(const GtkWindowEntry& entry, double width, double height);

// Where a window is, as the main thread last saw it; read by any thread without waking it.
struct WindowGeometry {
    Position position;
    Size size;
    int scale = 1;
};

struct GtkTrayEntry {
    GObjectPtr<AppIndicator> indicator;
    std::string icon_name;
    // The model the exported menu's widgets now show.
    Menu menu;
};

class GtkBackend final : public Platform {
public:
    explicit GtkBackend(GtkOptions options);
    ~GtkBackend() override;
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;

    [[nodiscard]] std::expected<void, std::string> start();

    bool is_main_thread() const override;
    bool post(std::function<void()> task) override;
    std::expected<int, std::string> run() override;
    void exit(int status) override;
    Status take_down() override;

    void set_page_setup(PageSetup setup) override;
    void set_command_handler(CommandHandler handler) override;
    void set_menu_handler(MenuHandler handler) override;
    Status emit(std::string_view event, std::string payload_json) override;

    Status set_default_window_icon(const Image& icon) override;
    Status create_window(const WindowOptions& options) override;
    bool has_window(std::string_view label) override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status focus(std::string_view label) override;
    Status close(std::string_view label) override;
    std::expected<bool, std::string> is_visible(std::string_view label) override;
    std::expected<Position, std::string> outer_position(std::string_view label) override;
    std::expected<Size, std::string> outer_size(std::string_view label) override;
    Status set_size(std::string_view label, Size size) override;
    Status set_position(std::string_view label, Position position) override;
    Status set_inner_size(std::string_view label, double width, double height) override;
    Status center(std::string_view label) override;
    std::expected<double, std::string> scale_factor(std::string_view label) override;
    Status set_input_shape(std::string_view label, std::optional<std::vector<Rect>> shape) override;
    Status set_visible_shape(std::string_view label,
                             std::optional<std::vector<Rect>> shape) override;
    Status set_page_area(std::string_view label, Rect area, std::optional<Rect> part) override;
    Status raise_above_panels(std::string_view label) override;
    Status on_destroyed(std::string_view label, std::function<void()> handler) override;
    Status on_page_lost(std::string_view label, std::function<void()> handler) override;

    std::expected<std::vector<Display>, std::string> displays() override;
    std::expected<std::optional<Display>, std::string> primary_display() override;
    std::expected<std::optional<Display>, std::string>
    window_display(std::string_view label) override;

    Status create_tray(const TrayOptions& options) override;
    bool has_tray(std::string_view id) override;
    Status set_tray_icon(std::string_view id, const Image& icon) override;
    Status set_tray_menu(std::string_view id, const Menu& menu) override;
    Status update_tray_menu(std::string_view id, const Menu& menu) override;
    Status set_tray_tooltip(std::string_view id, std::string_view text) override;
    Status set_app_menu(const Menu& menu) override;

    // Called back by GTK and WebKit signal handlers, on the main thread.
    void serve_asset(WebKitURISchemeRequest* request);
    void receive_message(const ViewBinding& binding, JSCValue* message,
                         WebKitScriptMessageReply* reply);
    void window_destroyed(const std::string& label);
    void page_event(const std::string& label, PageEvent event);
    void menu_activated(const std::string& id);
    void window_configured(const std::string& label);
    void scale_changed(const std::string& label);
    void composited_changed();
    // A key pressed in one of our windows; true when it was an application menu shortcut.
    bool window_key(const std::string& label, const GdkEventKey* event);
    // Whether the view that `serial` was given to still shows in window `label`.
    [[nodiscard]] bool view_alive(std::string_view label, std::uint64_t serial);

private:
    GtkWindowEntry* find(std::string_view label);
    // The steps of create_window after the toplevel is made: the page's view in the window,
    // then the window shown as asked and the page loading.
    void add_view(GtkWindowEntry& entry, const WindowOptions& options);
    void show_and_load(GtkWindowEntry& entry, const WindowOptions& options);
    void watch_page(GtkWindowEntry& entry);
    // The page's web process ended: says so, loads the page again after a pause that grows
    // while it keeps ending, then tells on_page_lost's handlers (which may close the window).
    void page_process_ended(const std::string& label, WebKitWebProcessTerminationReason reason);
    void revive_page(const std::string& label);
    // Runs `work` on the main thread with the window labelled `label`; a missing window
    // gives no_window(label) and an event loop that is gone loop_gone(), unrun.
    template <class R, class F>
    R with_window(std::string_view what, std::string_view label, F work) {
        return on_main(
            what,
            [&]() -> R {
                auto* entry = find(label);
                if (!entry) {
                    return R(std::unexpect, no_window(label));
                }
                return work(*entry);
            },
            R(std::unexpect, loop_gone()));
    }
    // The same for a tray icon by id.
    Status with_tray(std::string_view what, std::string_view id,
                     const std::function<Status(GtkTrayEntry&)>& work);
    // Where the main thread last saw the window; no_window(label) when there is none.
    std::expected<WindowGeometry, std::string> cached_geometry(std::string_view label) const;
    WebKitWebView* make_view(const WindowOptions& options, ViewBinding* binding);
    void start_dragging(std::string_view label);
    void remove_icon_files();
    // SIGTERM, SIGINT and SIGHUP end the loop as Quit does, from start() on.
    void catch_ending_signals();
    std::expected<std::string, std::string> write_icon(std::string_view id, const Image& icon);
    GtkWidget* build_menu(const Menu& menu);
    // Gives the widgets of `shell`, built from `shown`, the texts, enabled flags, check marks
    // and icons of `wanted`, a model of the same shape; false when they do not match `shown`.
    [[nodiscard]] bool update_menu(GtkWidget* shell, const Menu& shown, const Menu& wanted);
    void watch_compositor();
    // The X display going away ends the program with status 1 and a line, after removing its
    // runtime files, whichever of its connections finds it gone.
    void watch_display_connection();
    // The session bus going away leaves the program running without its tray, and says so.
    void watch_session_bus();
    [[noreturn]] void display_lost();
    // Says once on standard error when no tray host will show the tray icons.
    void ask_tray_host();
    // Starts asking the display for its GL renderer, which can take a tenth of a second (the
    // GL driver is loaded and set up), so that the rest of the start-up runs meanwhile.
    void ask_renderer();
    // Before the first page, waiting for the answer: on a display that renders in software
    // GTK's animations are turned off for this process, so every page follows its
    // reduced-motion rule, and the user is told once. Nothing later on.
    void keep_still_on_software_rendering();
    // On a display that renders in software, WebKit composites only what changed.
    void compose_only_damage(WebKitSettings* settings) const;
    // For the whole-program tests' log only: whether the page just loaded in `entry` sees a
    // request for reduced motion, observed as a "page" line once the page has answered.
    void observe_motion_preference(const GtkWindowEntry& entry, const std::string& label);
    // Fills the display cache now and again whenever GDK reports the monitors changed.
    void watch_displays();
    void read_displays();
    void apply_visible_shape(GtkWindowEntry& entry);
    void apply_input_shape(GtkWindowEntry& entry);
    // Sizes and places the window and its page as its page area asks.
    void apply_page_area(GtkWindowEntry& entry);
    // Keeps the page still on the desktop wherever the window now stands, shapes included.
    void follow_window(GtkWindowEntry& entry);
    // Lays the page area out again when the window's scale changes.
    void watch_scale(GtkWindowEntry& entry);

    GtkOptions options_;
    std::thread::id main_thread_;
    std::atomic<bool> loop_running_{false};
    std::atomic<bool> loop_ended_{false};
    GMainLoopPtr loop_;
    int exit_status_ = 0;
    std::vector<guint> signal_sources_;
    bool composited_ = true;
    bool tray_host_asked_ = false;
    gulong composited_handler_ = 0;
    // The display's GL renderer, from start() until the first page is made.
    std::future<std::optional<std::string>> renderer_;
    bool software_rendering_ = false;

    // Held so that its loss is watched, never raising SIGTERM as GDBus would by default.
    GObjectPtr<GDBusConnection> session_bus_;
    GObjectPtr<WebKitWebContext> context_;
    PageSetup pages_;
    CommandHandler command_handler_;
    MenuHandler menu_handler_;
    std::map<std::string, GtkWindowEntry, std::less<>> windows_;
    std::uint64_t next_view_serial_ = 0;
    std::map<std::string, GtkTrayEntry, std::less<>> trays_;
    IconFolder icon_folder_;
    std::optional<Menu> app_menu_;

    // The window geometry as the main thread last saw it, and the page areas last asked
    // for, so that workers that ask on every refresh leave the main thread asleep.
    mutable std::mutex geometry_mutex_;
    std::map<std::string, WindowGeometry, std::less<>> geometry_;
    std::map<std::string, PageArea, std::less<>> asked_areas_;
    // The displays as the main thread last read them, for the same reason: the refresher
    // asks on every pass, and asking GDK would wake the main thread each time.
    struct SeenDisplays {
        bool found = false; // whether there is a GDK display at all
        std::vector<Display> all;
        std::optional<Display> primary;
    };
    std::mutex displays_mutex_;
    SeenDisplays displays_;
    gulong monitors_handler_ = 0;
};

} // namespace pilloscope::platform
