/*
 * Simulates the platform layer in memory so tests can drive it without a windowing system. A
 * background thread stands in for the main thread and runs posted tasks one at a time, in order.
 * Platform calls reach it through on_main and edit plain window, tray, display and menu records.
 * All state, including the calls log and the injected failures, sits behind one mutex. A logged
 * call appends its text entry to calls_ before any injected failure is returned, so failed calls
 * still show in the log. Tests script the fake with fail, with hold, wait_held and release to park
 * a caller at a gate, and with invoke, click_menu and lose_page to simulate events; they then read
 * back the records, events and log.
 */
#include "pilloscope/platform/fake_platform.hpp"

#include <future>

#include <fmt/format.h>

#include "pilloscope/platform/bridge.hpp"

namespace pilloscope::platform {

// Starts the loop thread during construction, so tasks are processed from the start.
// is_main_thread treats this thread as the main thread; no call to run is needed for tasks to
// execute.
FakePlatform::FakePlatform() : loop_([this] { loop(); }) {}

// Sets stopping_ under the lock so the loop's wait predicate sees it, then joins. The loop keeps
// running whatever is still queued and returns only once the queue is empty, so tasks posted
// before destruction still run.
FakePlatform::~FakePlatform() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    loop_.join();
}

// Runs queued tasks in FIFO order on the loop thread. The lock is dropped around each task so
// tasks can take mutex_ themselves, as the posted invoke and menu tasks do; holding it would block
// them and every other caller. Stopping is honoured only on an empty queue: with stopping_ set and
// two tasks queued, both run before the loop returns.
void FakePlatform::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

// Fixed at five seconds; invoke waits this long for its reply before reporting the main thread as
// stuck.
std::optional<std::chrono::milliseconds> FakePlatform::main_wait_limit() const {
    return std::chrono::milliseconds(5000);
}

// True only on the loop thread. pass_gate uses this so work already running on that thread never
// parks at a gate.
bool FakePlatform::is_main_thread() const {
    return std::this_thread::get_id() == loop_.get_id();
}

// Logs "post" before deciding, so refused posts also appear in the log. A post is refused, and its
// task dropped, once the destructor has set stopping_ or after fail("post", ...). The notify
// happens after the lock is released, so the woken loop can take the lock at once.
bool FakePlatform::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back("post");
        if (stopping_ || failures_.contains("post")) {
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

// Queues a task that fulfils a promise, then blocks until it runs; because the queue is FIFO,
// every task queued before it has finished by then. It goes straight into tasks_ rather than
// through post, so it is not logged and an injected "post" failure does not affect it.
void FakePlatform::wait_idle() {
    std::promise<void> done;
    auto ready = done.get_future();
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back([&done] { done.set_value(); });
    }
    wake_.notify_all();
    ready.wait();
}

// Logs "run" and returns any error injected for "run". Otherwise it blocks the caller until exit
// has stored a status and returns that status. If exit was already called, it returns at once with
// the stored value.
std::expected<int, std::string> FakePlatform::run() {
    if (auto error = enter("run", "run")) {
        return std::unexpected(*error);
    }
    std::unique_lock lock(mutex_);
    exited_.wait(lock, [this] { return exit_status_.has_value(); });
    return *exit_status_;
}

// May be called from any thread. It records the status, logs it (for example "exit 3") and wakes
// every run call waiting on exited_. A later exit overwrites the status.
void FakePlatform::exit(int status) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("exit {}", status));
        exit_status_ = status;
    }
    exited_.notify_all();
}

Status FakePlatform::restart() {
    // The fake cannot replace its process: a restart that is not told to fail returns, and the
    // calls log shows that it happened.
    if (auto error = enter("restart", "restart")) {
        return std::unexpected(*error);
    }
    return {};
}

// Entry step shared by the logged operations: appends entry to the calls log, then looks up an
// error injected for operation. The two are separate so the log can carry arguments while failures
// stay keyed by name. For example, enter("show", "show main") logs "show main" and returns the
// text given to fail("show", ...), or nullopt when none was set.
std::optional<std::string> FakePlatform::enter(std::string_view operation, std::string entry) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(entry));
    if (auto it = failures_.find(std::string(operation)); it != failures_.end()) {
        return it->second;
    }
    return std::nullopt;
}

// Arms a gate for operation with no caller parked at it yet. try_emplace leaves an already armed
// gate, and its count, unchanged.
void FakePlatform::hold(const std::string& operation) {
    std::lock_guard lock(mutex_);
    gates_.try_emplace(operation, 0);
}

// Blocks the test until at least one caller has parked at the gate for operation. It returns at
// once if one already has, and keeps waiting while the gate is not armed.
void FakePlatform::wait_held(const std::string& operation) {
    std::unique_lock lock(mutex_);
    gate_changed_.wait(lock, [&] {
        auto it = gates_.find(operation);
        return it != gates_.end() && it->second > 0;
    });
}

// Erasing the gate ends the wait of every caller parked in pass_gate, so all of them resume.
// Releasing an operation that was never armed only sends the notify.
void FakePlatform::release(const std::string& operation) {
    {
        std::lock_guard lock(mutex_);
        gates_.erase(operation);
    }
    gate_changed_.notify_all();
}

// Parks the calling thread while the gate for operation is armed. The count is raised first so
// wait_held can see the arrival, then the caller waits until release erases the gate. With no
// armed gate, or on the loop thread, it returns at once.
void FakePlatform::pass_gate(std::string_view operation) {
    if (is_main_thread()) {
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = gates_.find(operation);
    if (it == gates_.end()) {
        return;
    }
    ++it->second;
    gate_changed_.notify_all();
    gate_changed_.wait(lock, [&] { return !gates_.contains(operation); });
}

// Common path of the gated, logged operations. The gate is passed first, so a held call parks
// before it is logged or reaches the main thread. Then, inside on_main, the entry is logged, any
// injected failure is returned, and otherwise body runs with mutex_ held. Because of that, body
// works on the records directly instead of locking. The third argument to on_main is an error
// built from loop_gone().
template <class R, class F>
R FakePlatform::main_op(std::string_view operation, std::string entry, F body) {
    pass_gate(operation);
    return on_main(
        operation,
        [&]() -> R {
            if (auto error = enter(operation, std::move(entry))) {
                return R(std::unexpect, *error);
            }
            std::lock_guard lock(mutex_);
            return body();
        },
        R(std::unexpect, loop_gone()));
}

// Injects an error for every later call to operation until clear_failures runs. A second fail for
// the same operation replaces the message.
void FakePlatform::fail(const std::string& operation, std::string error) {
    std::lock_guard lock(mutex_);
    failures_[operation] = std::move(error);
}

void FakePlatform::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Returns a copy, so the caller's snapshot does not change as later calls are logged.
std::vector<std::string> FakePlatform::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakePlatform::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// These test setters for displays, primary index and cursor are not logged and have no gate or
// failure check.
void FakePlatform::set_displays(std::vector<Display> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
}

// An index past the end of the displays is accepted here; primary_display then reports no primary
// display.
void FakePlatform::set_primary(std::optional<std::size_t> index) {
    std::lock_guard lock(mutex_);
    primary_ = index;
}

void FakePlatform::set_cursor(CursorPosition cursor) {
    std::lock_guard lock(mutex_);
    cursor_ = cursor;
}

// Inserts or replaces the record directly, bypassing create_window's duplicate check, the loop
// thread and the log.
void FakePlatform::put_window(const std::string& label, FakeWindow window) {
    std::lock_guard lock(mutex_);
    windows_[label] = std::move(window);
}

// Returns a copy of the record, or nullopt for an unknown label.
std::optional<FakeWindow> FakePlatform::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<FakeTray> FakePlatform::tray(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? std::nullopt : std::optional(it->second);
}

std::vector<FakeEvent> FakePlatform::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<Menu> FakePlatform::app_menu() const {
    std::lock_guard lock(mutex_);
    return app_menu_;
}

PageSetup FakePlatform::page_setup() const {
    std::lock_guard lock(mutex_);
    return page_setup_;
}

std::optional<Image> FakePlatform::default_window_icon() const {
    std::lock_guard lock(mutex_);
    return default_window_icon_;
}

// Empty until exit is called.
std::optional<int> FakePlatform::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

// Simulates a page sending a bridge command from window label, and blocks for the reply. The
// promise sits behind a shared_ptr so every copy of the reply callback keeps it alive. The posted
// task logs "invoke label cmd" after post has logged "post". It copies page_setup_ and
// command_handler_ under the lock, then routes the message without the lock, so the handler and
// the window actions can call back into the fake.
CommandResult FakePlatform::invoke(const std::string& label, const std::string& cmd, Json args) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto result = answer->get_future();
    Reply reply = once([answer](CommandResult r) { answer->set_value(std::move(r)); });
    bool queued = post([this, label, cmd, args = std::move(args), reply] {
        PageSetup setup;
        CommandHandler handler;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("invoke {} {}", label, cmd));
            setup = page_setup_;
            handler = command_handler_;
        }
        // Window actions given to the routed message. Close goes through the full close path.
        // Start dragging is only logged (for example "start_dragging main") and checked for an
        // injected "start_dragging" failure, whose error is dropped.
        WindowActions actions{[this](std::string_view window) { (void)close(window); },
                              [this](std::string_view window) {
                                  (void)enter("start_dragging",
                                              fmt::format("start_dragging {}", window));
                              }};
        route_bridge_message({cmd, args, label}, reply, setup, handler, actions);
    });
    // post refused the task, either because the fake is stopping or because of an injected "post"
    // failure, so no reply can come.
    if (!queued) {
        return std::unexpected(loop_gone());
    }
    // After the limit, main_thread_stuck is called with "invoke cmd"; result.get() below still
    // waits for the reply.
    if (result.wait_for(*main_wait_limit()) != std::future_status::ready) {
        main_thread_stuck(fmt::format("invoke {}", cmd));
    }
    return result.get();
}

// Simulates a menu click without waiting for it. The posted task logs "menu id" and calls the menu
// handler, if one is set, outside the lock. If post refuses the task, the click is lost.
void FakePlatform::click_menu(const std::string& id) {
    (void)post([this, id] {
        MenuHandler handler;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("menu {}", id));
            handler = menu_handler_;
        }
        if (handler) {
            handler(id);
        }
    });
}

// This setter and the two handler setters below log their names and always succeed, since they
// have no gate or failure check.
void FakePlatform::set_page_setup(PageSetup setup) {
    std::lock_guard lock(mutex_);
    calls_.push_back("set_page_setup");
    page_setup_ = std::move(setup);
}

void FakePlatform::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(mutex_);
    calls_.push_back("set_command_handler");
    command_handler_ = std::move(handler);
}

void FakePlatform::set_menu_handler(MenuHandler handler) {
    std::lock_guard lock(mutex_);
    calls_.push_back("set_menu_handler");
    menu_handler_ = std::move(handler);
}

// Events are kept in call order together with their payloads; the log entry carries only the event
// name.
Status FakePlatform::emit(std::string_view event, std::string payload_json) {
    return main_op<Status>("emit", fmt::format("emit {}", event), [&]() -> Status {
        events_.push_back({std::string(event), std::move(payload_json)});
        return {};
    });
}

Status FakePlatform::set_default_window_icon(const Image& icon) {
    return main_op<Status>("set_default_window_icon",
                           fmt::format("set_default_window_icon {}x{}", icon.width, icon.height),
                           [&]() -> Status {
                               default_window_icon_ = icon;
                               return {};
                           });
}

// Fails for a label that is already present. The record takes its size from the options' width and
// height and its visibility from options.visible; other fields keep their FakeWindow defaults.
Status FakePlatform::create_window(const WindowOptions& options) {
    return main_op<Status>(
        "create_window", fmt::format("create_window {}", options.label), [&]() -> Status {
            if (windows_.contains(options.label)) {
                return std::unexpected(fmt::format("a window labelled {} exists", options.label));
            }
            FakeWindow w;
            w.options = options;
            w.size = {static_cast<std::uint32_t>(options.width),
                      static_cast<std::uint32_t>(options.height)};
            w.visible = options.visible;
            windows_[options.label] = w;
            return {};
        });
}

// Calls on_main directly rather than main_op, so there is no gate and no injected failure; false
// is the fallback value passed to on_main.
bool FakePlatform::has_window(std::string_view label) {
    return on_main(
        "has_window",
        [&] {
            std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("has_window {}", label));
            return windows_.contains(label);
        },
        false);
}

namespace {

// Applies change to the stored record in place and returns change's result. An unknown label gives
// a no_window error instead.
template <class R, class Windows, class F>
R with_window(Windows& windows, std::string_view label, F change) {
    auto it = windows.find(label);
    if (it == windows.end()) {
        return R(std::unexpect, no_window(label));
    }
    return change(it->second);
}

} // namespace

Status FakePlatform::show(std::string_view label) {
    return main_op<Status>("show", fmt::format("show {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.visible = true;
            return {};
        });
    });
}

Status FakePlatform::hide(std::string_view label) {
    return main_op<Status>("hide", fmt::format("hide {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.visible = false;
            return {};
        });
    });
}

Status FakePlatform::focus(std::string_view label) {
    return main_op<Status>("focus", fmt::format("focus {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.focused = true;
            return {};
        });
    });
}

// Removes the window and moves its destroy handlers out of the map under the lock, so each handler
// runs only once; the window's page-lost handlers are dropped without running. The handlers then
// run in a second on_main call after the lock is released, so they may call back into the fake. On
// failure, handlers stays empty and the second call runs nothing.
Status FakePlatform::close(std::string_view label) {
    std::vector<std::function<void()>> handlers;
    auto status = main_op<Status>("close", fmt::format("close {}", label), [&]() -> Status {
        auto found = windows_.find(label);
        if (found == windows_.end()) {
            return std::unexpected(no_window(label));
        }
        windows_.erase(found);
        auto [from, to] = destroy_handlers_.equal_range(label);
        for (auto it = from; it != to; ++it) {
            handlers.push_back(std::move(it->second));
        }
        destroy_handlers_.erase(from, to);
        page_lost_handlers_.erase(std::string(label));
        return {};
    });
    // Destroy handlers run on the main thread, outside the fake's own lock.
    (void)on_main(
        "destroy handlers",
        [&] {
            for (auto& handler : handlers) {
                handler();
            }
            return true;
        },
        false);
    return status;
}

std::expected<bool, std::string> FakePlatform::is_visible(std::string_view label) {
    using R = std::expected<bool, std::string>;
    return main_op<R>("is_visible", fmt::format("is_visible {}", label), [&] {
        return with_window<R>(windows_, label, [](FakeWindow& w) -> R { return w.visible; });
    });
}

std::expected<Position, std::string> FakePlatform::outer_position(std::string_view label) {
    using R = std::expected<Position, std::string>;
    return main_op<R>("outer_position", fmt::format("outer_position {}", label), [&] {
        return with_window<R>(windows_, label, [](FakeWindow& w) -> R { return w.position; });
    });
}

std::expected<Size, std::string> FakePlatform::outer_size(std::string_view label) {
    using R = std::expected<Size, std::string>;
    return main_op<R>("outer_size", fmt::format("outer_size {}", label), [&] {
        return with_window<R>(windows_, label, [](FakeWindow& w) -> R { return w.size; });
    });
}

Status FakePlatform::set_size(std::string_view label, Size size) {
    return main_op<Status>(
        "set_size", fmt::format("set_size {} {}x{}", label, size.width, size.height), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.size = size;
                return {};
            });
        });
}

Status FakePlatform::set_position(std::string_view label, Position position) {
    return main_op<Status>(
        "set_position", fmt::format("set_position {} {},{}", label, position.x, position.y), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.position = position;
                return {};
            });
        });
}

// Stores the inner size as the given doubles; the size reported by outer_size does not change.
Status FakePlatform::set_inner_size(std::string_view label, double width, double height) {
    return main_op<Status>(
        "set_inner_size", fmt::format("set_inner_size {} {}x{}", label, width, height), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.inner_size = std::pair(width, height);
                return {};
            });
        });
}

// Only marks the record as centred; the position is not recalculated.
Status FakePlatform::center(std::string_view label) {
    return main_op<Status>("center", fmt::format("center {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.centered = true;
            return {};
        });
    });
}

std::expected<double, std::string> FakePlatform::scale_factor(std::string_view label) {
    using R = std::expected<double, std::string>;
    return main_op<R>("scale_factor", fmt::format("scale_factor {}", label), [&] {
        return with_window<R>(windows_, label, [](FakeWindow& w) -> R { return w.scale_factor; });
    });
}

Status FakePlatform::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return main_op<Status>("set_ignore_cursor_events",
                           fmt::format("set_ignore_cursor_events {} {}", label, ignore), [&] {
                               return with_window<Status>(windows_, label,
                                                          [&](FakeWindow& w) -> Status {
                                                              w.ignore_cursor_events = ignore;
                                                              return {};
                                                          });
                           });
}

// Builds the log text first. No shape gives "whole"; otherwise the rectangles go in brackets,
// separated by spaces. For example, rectangles at 0,0 10x20 and 5,5 1x1 give "[0,0 10x20 5,5
// 1x1]", and an empty vector gives "[]".
Status FakePlatform::set_visible_shape(std::string_view label,
                                       std::optional<std::vector<Rect>> shape) {
    std::string text = "whole";
    if (shape) {
        text.clear();
        for (const auto& r : *shape) {
            text += fmt::format("{}{},{} {}x{}", text.empty() ? "" : " ", r.position.x,
                                r.position.y, r.size.width, r.size.height);
        }
        text = "[" + text + "]";
    }
    return main_op<Status>(
        "set_visible_shape", fmt::format("set_visible_shape {} {}", label, text), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                // The shape is moved in only after the log text has been built from it.
                w.visible_shape = std::move(shape);
                return {};
            });
        });
}

Status FakePlatform::raise_above_panels(std::string_view label) {
    return main_op<Status>("raise_above_panels", fmt::format("raise_above_panels {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.raised = true;
            return {};
        });
    });
}

// Fails for an unknown label. lose_page later finds the stored handlers by label, and close
// discards them.
Status FakePlatform::on_page_lost(std::string_view label, std::function<void()> handler) {
    return main_op<Status>("on_page_lost", fmt::format("on_page_lost {}", label), [&]() -> Status {
        if (!windows_.contains(label)) {
            return std::unexpected(no_window(label));
        }
        page_lost_handlers_.emplace(std::string(label), std::move(handler));
        return {};
    });
}

// Simulates losing the page of label. The matching handlers are copied under the lock and stay
// registered, so a later loss calls them again. They then run through on_main without the lock.
// Nothing is logged, and the window is not required to exist.
void FakePlatform::lose_page(std::string_view label) {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        auto [from, to] = page_lost_handlers_.equal_range(label);
        for (auto it = from; it != to; ++it) {
            handlers.push_back(it->second);
        }
    }
    (void)on_main(
        "page lost handlers",
        [&] {
            for (auto& handler : handlers) {
                handler();
            }
            return true;
        },
        false);
}

// Fails for an unknown label. close moves these handlers out and runs them.
Status FakePlatform::on_destroyed(std::string_view label, std::function<void()> handler) {
    return main_op<Status>("on_destroyed", fmt::format("on_destroyed {}", label), [&]() -> Status {
        if (!windows_.contains(label)) {
            return std::unexpected(no_window(label));
        }
        destroy_handlers_.emplace(std::string(label), std::move(handler));
        return {};
    });
}

std::expected<std::vector<Display>, std::string> FakePlatform::displays() {
    using R = std::expected<std::vector<Display>, std::string>;
    return main_op<R>("displays", "displays", [&]() -> R { return displays_; });
}

// There is no primary display when none is set or the index is out of range: with two displays,
// index 2 gives an empty optional, not an error.
std::expected<std::optional<Display>, std::string> FakePlatform::primary_display() {
    using R = std::expected<std::optional<Display>, std::string>;
    return main_op<R>("primary_display", "primary_display", [&]() -> R {
        if (!primary_ || *primary_ >= displays_.size()) {
            return std::optional<Display>();
        }
        return std::optional(displays_[*primary_]);
    });
}

std::expected<std::optional<Display>, std::string>
FakePlatform::window_display(std::string_view label) {
    using R = std::expected<std::optional<Display>, std::string>;
    return main_op<R>("window_display", fmt::format("window_display {}", label), [&]() -> R {
        auto it = windows_.find(label);
        if (it == windows_.end()) {
            return std::unexpected(no_window(label));
        }
        // The display that holds the window's top-left corner.
        Position at = it->second.position;
        // The containment test is half-open: a display at 0,0 of 1920x1080 holds a window at
        // 1919,0 but not one at 1920,0. Displays are tried in list order and the first match wins;
        // no match gives an empty optional.
        for (const auto& display : displays_) {
            if (at.x >= display.position.x && at.y >= display.position.y &&
                at.x - display.position.x < static_cast<std::int64_t>(display.size.width) &&
                at.y - display.position.y < static_cast<std::int64_t>(display.size.height)) {
                return std::optional(display);
            }
        }
        return std::optional<Display>();
    });
}

std::expected<CursorPosition, std::string> FakePlatform::cursor_position() {
    using R = std::expected<CursorPosition, std::string>;
    return main_op<R>("cursor_position", "cursor_position", [&]() -> R { return cursor_; });
}

// Only logs (for example "wait_for_pointer 250"); it does not wait, and any injected error is
// discarded.
void FakePlatform::wait_for_pointer(std::chrono::milliseconds limit) {
    (void)enter("wait_for_pointer", fmt::format("wait_for_pointer {}", limit.count()));
}

// Only logs and checks for an injected failure, whose error is discarded.
void FakePlatform::wake_pointer_wait() {
    (void)enter("wake_pointer_wait", "wake_pointer_wait");
}

// Unlike create_window, an existing id is overwritten rather than rejected.
Status FakePlatform::create_tray(const TrayOptions& options) {
    return main_op<Status>("create_tray", fmt::format("create_tray {}", options.id),
                           [&]() -> Status {
                               trays_[options.id] = FakeTray{options};
                               return {};
                           });
}

// Like has_window: no gate and no injected failure, with false as the fallback.
bool FakePlatform::has_tray(std::string_view id) {
    return on_main(
        "has_tray",
        [&] {
            std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("has_tray {}", id));
            return trays_.contains(id);
        },
        false);
}

namespace {

// Applies change to the tray's options in place. It returns success whenever the id is known, and
// an error naming the id otherwise.
template <class Trays, class F> Status with_tray(Trays& trays, std::string_view id, F change) {
    auto it = trays.find(id);
    if (it == trays.end()) {
        return std::unexpected(fmt::format("no tray icon {}", id));
    }
    change(it->second.options);
    return {};
}

} // namespace

Status FakePlatform::set_tray_icon(std::string_view id, const Image& icon) {
    return main_op<Status>("set_tray_icon", fmt::format("set_tray_icon {}", id), [&] {
        return with_tray(trays_, id, [&](TrayOptions& t) { t.icon = icon; });
    });
}

Status FakePlatform::set_tray_menu(std::string_view id, const Menu& menu) {
    return main_op<Status>("set_tray_menu", fmt::format("set_tray_menu {}", id), [&] {
        return with_tray(trays_, id, [&](TrayOptions& t) { t.menu = menu; });
    });
}

Status FakePlatform::set_tray_tooltip(std::string_view id, std::string_view text) {
    return main_op<Status>("set_tray_tooltip", fmt::format("set_tray_tooltip {}", id), [&] {
        return with_tray(trays_, id, [&](TrayOptions& t) { t.tooltip = text; });
    });
}

// Stores a copy of the menu, which app_menu reads back.
Status FakePlatform::set_app_menu(const Menu& menu) {
    return main_op<Status>("set_app_menu", "set_app_menu", [&]() -> Status {
        app_menu_ = menu;
        return {};
    });
}

} // namespace pilloscope::platform
