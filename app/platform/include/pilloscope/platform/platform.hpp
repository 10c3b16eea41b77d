#pragma once
// What the program needs of its desktop platform. Every operation may be called from any
// thread: the backend carries it out on the main thread (inline when the caller is already
// there) and returns its result; the queries a worker asks often (has_window, outer_position,
// outer_size, scale_factor, set_page_area when nothing changes) may be answered from state the
// main thread keeps current, without waking it. Windows are named by label; geometry is in
// physical pixels, shapes in the logical pixels of the window's page.

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pilloscope/platform/types.hpp"

namespace pilloscope::platform {

using Status = std::expected<void, std::string>;

// How long a window's first page may take to load before it counts as lost.
inline constexpr std::chrono::seconds page_load_limit{30};

class Platform {
public:
    virtual ~Platform() = default;

    // Event loop.
    [[nodiscard]] virtual bool is_main_thread() const = 0;
    // Queues a task for the main thread; false when it cannot be queued (the loop is gone).
    [[nodiscard]] virtual bool post(std::function<void()> task) = 0;
    // Runs the event loop on the calling (main) thread until exit(); returns the exit status.
    [[nodiscard]] virtual std::expected<int, std::string> run() = 0;
    virtual void exit(int status) = 0;
    // Destroys every window and tray icon without running their handlers, then ends the
    // event loop as exit(0) does, for a program that goes on without its shell for a while.
    [[nodiscard]] virtual Status take_down() = 0;

    // Pages and their bridge.
    virtual void set_page_setup(PageSetup setup) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    virtual void set_menu_handler(MenuHandler handler) = 0;
    // Sends an event to every page; the payload is JSON text and reaches the page parsed.
    [[nodiscard]] virtual Status emit(std::string_view event, std::string payload_json) = 0;

    // Windows.
    // The icon of every window that has none of its own, those made before and after.
    [[nodiscard]] virtual Status set_default_window_icon(const Image& icon) = 0;
    [[nodiscard]] virtual Status create_window(const WindowOptions& options) = 0;
    [[nodiscard]] virtual bool has_window(std::string_view label) = 0;
    [[nodiscard]] virtual Status show(std::string_view label) = 0;
    [[nodiscard]] virtual Status hide(std::string_view label) = 0;
    [[nodiscard]] virtual Status focus(std::string_view label) = 0;
    // Asks the window to close; it is destroyed and its destroy handlers run.
    [[nodiscard]] virtual Status close(std::string_view label) = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
    [[nodiscard]] virtual std::expected<Position, std::string>
    outer_position(std::string_view label) = 0;
    [[nodiscard]] virtual std::expected<Size, std::string> outer_size(std::string_view label) = 0;
    [[nodiscard]] virtual Status set_size(std::string_view label, Size size) = 0;
    [[nodiscard]] virtual Status set_position(std::string_view label, Position position) = 0;
    // Sizes the window's page in logical pixels (fractions round up); the window follows,
    // title bar included. The user cannot make the window smaller than that afterwards.
    [[nodiscard]] virtual Status set_inner_size(std::string_view label, double width,
                                                double height) = 0;
    // Centres the window on the work area of the display under the pointer.
    [[nodiscard]] virtual Status center(std::string_view label) = 0;
    [[nodiscard]] virtual std::expected<double, std::string>
    scale_factor(std::string_view label) = 0;
    // Where the window takes the pointer: only over these rectangles, logical pixels of its
    // page; every other event falls through to what lies behind it. Nothing: the whole window.
    // The shape stays on the page's pixels when the window moves, is resized or is scaled.
    [[nodiscard]] virtual Status set_input_shape(std::string_view label,
                                                 std::optional<std::vector<Rect>> shape) = 0;
    // What a transparent window shows while no compositing manager runs (its transparent
    // pixels would be black then): only these rectangles, logical pixels of its page; nothing
    // restores the whole window. A transparent window shows nothing until asked. With a
    // compositor every window is shown whole, and the last shape asked for is used again when
    // the compositor goes away.
    [[nodiscard]] virtual Status set_visible_shape(std::string_view label,
                                                   std::optional<std::vector<Rect>> shape) = 0;
    // Lays a transparent window's page out over `area` of the desktop (physical pixels) while
    // the window itself covers only `part` of it (logical pixels of the page, cut to it);
    // nothing: the whole area. The page keeps the area's size and coordinates whatever part
    // shows. Asking again for what was asked last changes nothing and wakes no thread.
    [[nodiscard]] virtual Status set_page_area(std::string_view label, Rect area,
                                               std::optional<Rect> part) = 0;
    // Keeps the window above every other window, the desktop's panels included.
    [[nodiscard]] virtual Status raise_above_panels(std::string_view label) = 0;
    // Runs on the main thread once the window has been destroyed.
    [[nodiscard]] virtual Status on_destroyed(std::string_view label,
                                              std::function<void()> handler) = 0;
    // Runs on the main thread when the window's page is lost: its web process ended, or its
    // first load failed or had not finished within page_load_limit. The window stays. A page
    // whose web process ended is loaded again in a new one after revival_pause
    // (page_revival.hpp), and events sent to it meanwhile are dropped.
    [[nodiscard]] virtual Status on_page_lost(std::string_view label,
                                              std::function<void()> handler) = 0;

    // Displays.
    [[nodiscard]] virtual std::expected<std::vector<Display>, std::string> displays() = 0;
    [[nodiscard]] virtual std::expected<std::optional<Display>, std::string> primary_display() = 0;
    // The display the window stands on; nothing when it is on none.
    [[nodiscard]] virtual std::expected<std::optional<Display>, std::string>
    window_display(std::string_view label) = 0;

    // Tray icons (by id) and the application menu. Clicked item ids go to the menu handler.
    [[nodiscard]] virtual Status create_tray(const TrayOptions& options) = 0;
    [[nodiscard]] virtual bool has_tray(std::string_view id) = 0;
    [[nodiscard]] virtual Status set_tray_icon(std::string_view id, const Image& icon) = 0;
    // Exports the menu whole: a tray host learns new ids for all its items.
    [[nodiscard]] virtual Status set_tray_menu(std::string_view id, const Menu& menu) = 0;
    // Gives the items of the menu last set or updated the texts, enabled flags, check marks
    // and icons of `menu`, in place, so the ids a tray host holds (of a menu it shows, say)
    // stay valid. Fails, changing nothing, when `menu` is not of that menu's shape
    // (same_shape).
    [[nodiscard]] virtual Status update_tray_menu(std::string_view id, const Menu& menu) = 0;
    [[nodiscard]] virtual Status set_tray_tooltip(std::string_view id, std::string_view text) = 0;
    [[nodiscard]] virtual Status set_app_menu(const Menu& menu) = 0;

protected:
    // How long a caller waits for the main thread before the backend gives up on it;
    // nothing means forever. The test backend uses a limit so that a deadlock fails fast.
    [[nodiscard]] virtual std::optional<std::chrono::milliseconds> main_wait_limit() const {
        return std::nullopt;
    }
    // Called when main_wait_limit() ran out; must not return.
    [[noreturn]] virtual void main_thread_stuck(std::string_view what) const;

    // Runs work on the main thread and waits for its result; inline when already there.
    // Work that cannot be queued gives `unqueued`.
    template <class F, class R = std::invoke_result_t<F&>>
    R on_main(std::string_view what, F&& work, R unqueued) {
        if (is_main_thread()) {
            return work();
        }
        auto promise = std::make_shared<std::promise<R>>();
        auto result = promise->get_future();
        if (!post([promise, &work] { promise->set_value(work()); })) {
            return unqueued;
        }
        if (auto limit = main_wait_limit()) {
            if (result.wait_for(*limit) != std::future_status::ready) {
                main_thread_stuck(what);
            }
        }
        return result.get();
    }
};

// The error text for an operation on a window label that does not exist.
[[nodiscard]] std::string no_window(std::string_view label);
// The error text for work that could not reach the main thread.
[[nodiscard]] std::string loop_gone();

} // namespace pilloscope::platform
