// The calls log, the failures a test asks for and the operations it holds.

#include "fake_backend.hpp"

namespace pilloscope::platform {

// The entry is logged before the failure check, so an operation made to fail still appears in
// calls(). Returns the error that fail() set for `operation`.
std::optional<std::string> FakePlatform::enter(std::string_view operation, std::string entry) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(entry));
    if (auto it = failures_.find(std::string(operation)); it != failures_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void FakePlatform::hold(const std::string& operation) {
    std::lock_guard lock(mutex_);
    // try_emplace keeps an existing count, so holding again does not forget a caller that already
    // waits at the gate.
    gates_.try_emplace(operation, 0);
}

void FakePlatform::wait_held(const std::string& operation) {
    std::unique_lock lock(mutex_);
    // Wakes once some non-main thread has reached pass_gate for this operation, which raises the
    // count above zero.
    gate_changed_.wait(lock, [&] {
        auto it = gates_.find(operation);
        return it != gates_.end() && it->second > 0;
    });
}

void FakePlatform::release(const std::string& operation) {
    {
        std::lock_guard lock(mutex_);
        // Erasing the gate lets every caller waiting in pass_gate go on; later calls pass freely.
        gates_.erase(operation);
    }
    gate_changed_.notify_all();
}

void FakePlatform::pass_gate(std::string_view operation) {
    // The loop thread never stops at a gate: tasks queued to it would then wait with it.
    if (is_main_thread()) {
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = gates_.find(operation);
    if (it == gates_.end()) {
        return;
    }
    // The arrival is counted and announced before waiting, so wait_held sees it.
    ++it->second;
    gate_changed_.notify_all();
    gate_changed_.wait(lock, [&] { return !gates_.contains(operation); });
}

void FakePlatform::fail(const std::string& operation, std::string error) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier error; later calls of `operation` fail with it until clear_failures().
    failures_[operation] = std::move(error);
}

void FakePlatform::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

std::vector<std::string> FakePlatform::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakePlatform::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace pilloscope::platform
