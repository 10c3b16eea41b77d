#pragma once
// A platform for tests: windows, displays and the tray are plain records; every
// call is logged; any operation can be told to fail. It runs its own "main" thread, so code
// that waits for the main thread from the wrong place deadlocks here as it would on the
// desktop, and the fake then aborts with the name of the stuck operation.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pilloscope/platform/platform.hpp"

namespace pilloscope::platform {

struct FakeWindow {
    WindowOptions options;
    Position position;
    Size size;
    double scale_factor = 1.0;
    bool visible = true;
    bool focused = false;
    bool raised = false;
    bool centered = false;
    // The page's size in logical pixels, as last set with set_inner_size.
    std::optional<std::pair<double, double>> inner_size;
    // The shapes, in page pixels; nothing: whole.
    std::optional<std::vector<Rect>> input_shape;
    std::optional<std::vector<Rect>> visible_shape;
    // The page's area on the desktop and the part the window shows, as last set.
    std::optional<Rect> page_area;
    std::optional<Rect> page_part;
};

struct FakeTray {
    TrayOptions options;
};

struct FakeEvent {
    std::string name;
    std::string payload;
};

class FakePlatform final : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    // Test controls; callable from any thread.
    void fail(const std::string& operation, std::string error);
    // A worker thread that calls `operation` from now on stops at its start until release();
    // wait_held() returns once one is stopped there.
    void hold(const std::string& operation);
    void wait_held(const std::string& operation);
    void release(const std::string& operation);
    void clear_failures();
    [[nodiscard]] std::vector<std::string> calls() const;
    void clear_calls();
    void set_displays(std::vector<Display> displays);
    // Nothing: the platform knows no primary display.
    void set_primary(std::optional<std::size_t> index);
    void put_window(const std::string& label, FakeWindow window);
    [[nodiscard]] std::optional<FakeWindow> window(const std::string& label) const;
    [[nodiscard]] std::optional<FakeTray> tray(const std::string& id) const;
    [[nodiscard]] std::vector<FakeEvent> events() const;
    [[nodiscard]] std::optional<Menu> app_menu() const;
    [[nodiscard]] PageSetup page_setup() const;
    [[nodiscard]] std::optional<Image> default_window_icon() const;
    [[nodiscard]] std::optional<int> exit_status() const;
    // Waits until every task queued so far has run on the main thread.
    void wait_idle();
    // A page in window `label` calls the bridge; waits for the answer.
    [[nodiscard]] CommandResult invoke(const std::string& label, const std::string& cmd,
                                       Json args = Json::object());
    // The user clicks a menu item.
    void click_menu(const std::string& id);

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
    // As when the window's web process ends: runs its page-lost handlers on the main thread.
    void lose_page(std::string_view label);

    std::expected<std::vector<Display>, std::string> displays() override;
    std::expected<std::optional<Display>, std::string> primary_display() override;
    std::expected<std::optional<Display>, std::string>
    window_display(std::string_view label) override;
    // Logged and returning at once: tests drive the passes themselves.

    Status create_tray(const TrayOptions& options) override;
    bool has_tray(std::string_view id) override;
    Status set_tray_icon(std::string_view id, const Image& icon) override;
    Status set_tray_menu(std::string_view id, const Menu& menu) override;
    Status update_tray_menu(std::string_view id, const Menu& menu) override;
    Status set_tray_tooltip(std::string_view id, std::string_view text) override;
    Status set_app_menu(const Menu& menu) override;

protected:
    std::optional<std::chrono::milliseconds> main_wait_limit() const override;

private:
    // Logs the call, then gives the injected failure for `operation`, if any.
    std::optional<std::string> enter(std::string_view operation, std::string entry);
    template <class R, class F> R main_op(std::string_view operation, std::string entry, F body);
    void pass_gate(std::string_view operation);
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::optional<int> exit_status_;
    std::condition_variable exited_;

    std::map<std::string, std::string> failures_;
    std::map<std::string, int, std::less<>> gates_; // held operation -> callers stopped there
    std::condition_variable gate_changed_;
    std::vector<std::string> calls_;
    std::vector<Display> displays_;
    std::optional<std::size_t> primary_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::multimap<std::string, std::function<void()>, std::less<>> destroy_handlers_;
    std::multimap<std::string, std::function<void()>, std::less<>> page_lost_handlers_;
    std::map<std::string, FakeTray, std::less<>> trays_;
    std::vector<FakeEvent> events_;
    std::optional<Menu> app_menu_;
    std::optional<Image> default_window_icon_;
    PageSetup page_setup_;
    CommandHandler command_handler_;
    MenuHandler menu_handler_;

    std::thread loop_; // last: starts after every member above exists
};

} // namespace pilloscope::platform
