// The fake's own "main" thread, its task queue, exit and take-down, and the handlers the
// program installs.

#include <future>

#include "fake_backend.hpp"

namespace pilloscope::platform {

// The fake's "main" thread starts here and runs loop() until the destructor joins it.
FakePlatform::FakePlatform() : loop_([this] { loop(); }) {}

FakePlatform::~FakePlatform() {
    {
        std::lock_guard lock(mutex_);
        // Tasks queued before this still run: loop() ends only once the queue is empty.
        stopping_ = true;
    }
    wake_.notify_all();
    loop_.join();
}

void FakePlatform::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // The queue is empty here only when stopping_ is set, so every queued task runs before the
        // thread ends.
        if (tasks_.empty()) {
            return;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The lock is released while the task runs, so that tasks such as main_op bodies can take
        // mutex_ themselves.
        lock.unlock();
        task();
        lock.lock();
    }
}

// Bounds how long a caller waits on the loop thread; invoke reports the loop as stuck after this
// limit.
std::optional<std::chrono::milliseconds> FakePlatform::main_wait_limit() const {
    return std::chrono::milliseconds(5000);
}

bool FakePlatform::is_main_thread() const {
    return std::this_thread::get_id() == loop_.get_id();
}

bool FakePlatform::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // "post" is logged even when refused. The task is dropped, and false is returned, once
        // destruction has begun or a test has made "post" fail.
        calls_.push_back("post");
        if (stopping_ || failures_.contains("post")) {
            return false;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

void FakePlatform::wait_idle() {
    std::promise<void> done;
    auto ready = done.get_future();
    {
        std::lock_guard lock(mutex_);
        // Pushed directly rather than through post, so this marker is neither logged nor refused.
        // Since it queues behind every earlier task, the call returns once those have run.
        tasks_.push_back([&done] { done.set_value(); });
    }
    wake_.notify_all();
    ready.wait();
}

std::expected<int, std::string> FakePlatform::run() {
    if (auto error = enter("run", "run")) {
        return std::unexpected(*error);
    }
    std::unique_lock lock(mutex_);
    // Blocks until exit() or take_down() sets a status; the loop thread keeps serving tasks
    // meanwhile.
    exited_.wait(lock, [this] { return exit_status_.has_value(); });
    return *exit_status_;
}

void FakePlatform::exit(int status) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(fmt::format("exit {}", status));
        // Only the latest status is kept; the notify wakes run().
        exit_status_ = status;
    }
    exited_.notify_all();
}

Status FakePlatform::take_down() {
    // Clears windows, handlers and trays and sets the status to 0, so run() returns 0.
    auto status = main_op<Status>("take_down", "take_down", [&]() -> Status {
        windows_.clear();
        destroy_handlers_.clear();
        page_lost_handlers_.clear();
        trays_.clear();
        exit_status_ = 0;
        return {};
    });
    // Notifies even when main_op failed; the status is then unset and run() keeps waiting.
    exited_.notify_all();
    return status;
}

std::optional<Menu> FakePlatform::app_menu() const {
    std::lock_guard lock(mutex_);
    return app_menu_;
}

PageSetup FakePlatform::page_setup() const {
    std::lock_guard lock(mutex_);
    return page_setup_;
}

std::optional<int> FakePlatform::exit_status() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

// Asynchronous: the handler runs later on the loop thread, and wait_idle() shows its effect. The
// handler is copied under the lock and called outside it, so it may call back into the fake.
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

// These setters log and store at once, outside main_op, so they are never held or made to fail.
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

Status FakePlatform::set_app_menu(const Menu& menu) {
    return main_op<Status>("set_app_menu", "set_app_menu", [&]() -> Status {
        app_menu_ = menu;
        return {};
    });
}

} // namespace pilloscope::platform
