// Windows by label as plain records.

#include "fake_backend.hpp"

namespace pilloscope::platform {

// Writes the record directly, skipping the duplicate check, the loop thread and the log, so tests
// can seed windows with any state.
void FakePlatform::put_window(const std::string& label, FakeWindow window) {
    std::lock_guard lock(mutex_);
    windows_[label] = std::move(window);
}

// Returns a copy, so later changes to the fake do not reach the caller's record.
std::optional<FakeWindow> FakePlatform::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? std::nullopt : std::optional(it->second);
}

// Empty until set_default_window_icon succeeds.
std::optional<Image> FakePlatform::default_window_icon() const {
    std::lock_guard lock(mutex_);
    return default_window_icon_;
}

// The log entry records only the icon's dimensions, for example "set_default_window_icon 32x32".
Status FakePlatform::set_default_window_icon(const Image& icon) {
    return main_op<Status>("set_default_window_icon",
                           fmt::format("set_default_window_icon {}x{}", icon.width, icon.height),
                           [&]() -> Status {
                               default_window_icon_ = icon;
                               return {};
                           });
}

// Rejects a label that is already present. A new record copies the options, takes its size from
// width and height, and takes its visibility from the options.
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

// Bypasses main_op: no gate and no injected failure apply. If on_main cannot run the check, the
// answer is false.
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

// show, hide and focus only set flags on the record; a missing label gives the no_window error.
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

// The handlers are moved out while the lock is held, and the window and its page-lost handlers are
// erased there too. The destroy handlers run afterwards in a separate on_main call without the
// lock, so each runs once and may call back in. If the label was unknown, the list stays empty.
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

// Reports the stored flag, which only show, hide, create_window and put_window change.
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

// Replaces the stored outer size; the position and inner size are left as they are.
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

// Stores the inner size separately; the outer size is not derived from it.
Status FakePlatform::set_inner_size(std::string_view label, double width, double height) {
    return main_op<Status>(
        "set_inner_size", fmt::format("set_inner_size {} {}x{}", label, width, height), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.inner_size = std::pair(width, height);
                return {};
            });
        });
}

Status FakePlatform::center(std::string_view label) {
    return main_op<Status>("center", fmt::format("center {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.centered = true;
            return {};
        });
    });
}

// Returns whatever scale the record holds; set_page_area multiplies by this value.
std::expected<double, std::string> FakePlatform::scale_factor(std::string_view label) {
    using R = std::expected<double, std::string>;
    return main_op<R>("scale_factor", fmt::format("scale_factor {}", label), [&] {
        return with_window<R>(windows_, label, [](FakeWindow& w) -> R { return w.scale_factor; });
    });
}

// Only sets the raised flag; nothing else changes.
Status FakePlatform::raise_above_panels(std::string_view label) {
    return main_op<Status>("raise_above_panels", fmt::format("raise_above_panels {}", label), [&] {
        return with_window<Status>(windows_, label, [](FakeWindow& w) -> Status {
            w.raised = true;
            return {};
        });
    });
}

// Registration needs an existing window. The handlers stay until close erases them, so lose_page
// can call them any number of times.
Status FakePlatform::on_page_lost(std::string_view label, std::function<void()> handler) {
    return main_op<Status>("on_page_lost", fmt::format("on_page_lost {}", label), [&]() -> Status {
        if (!windows_.contains(label)) {
            return std::unexpected(no_window(label));
        }
        page_lost_handlers_.emplace(std::string(label), std::move(handler));
        return {};
    });
}

// Copies rather than moves the handlers, so they remain registered. It runs them via on_main
// outside the lock, does not log, and does not check the window.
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

// Registration needs an existing window. close moves these handlers out, so each runs at most
// once.
Status FakePlatform::on_destroyed(std::string_view label, std::function<void()> handler) {
    return main_op<Status>("on_destroyed", fmt::format("on_destroyed {}", label), [&]() -> Status {
        if (!windows_.contains(label)) {
            return std::unexpected(no_window(label));
        }
        destroy_handlers_.emplace(std::string(label), std::move(handler));
        return {};
    });
}

} // namespace pilloscope::platform
