// Displays, as the test sets them.

#include "fake_backend.hpp"

namespace pilloscope::platform {

// Neither logged nor routed through main_op, so it can neither be held nor made to fail.
void FakePlatform::set_displays(std::vector<Display> displays) {
    std::lock_guard lock(mutex_);
    displays_ = std::move(displays);
}

void FakePlatform::set_primary(std::optional<std::size_t> index) {
    std::lock_guard lock(mutex_);
    primary_ = index;
}

std::expected<std::vector<Display>, std::string> FakePlatform::displays() {
    using R = std::expected<std::vector<Display>, std::string>;
    return main_op<R>("displays", "displays", [&]() -> R { return displays_; });
}

std::expected<std::optional<Display>, std::string> FakePlatform::primary_display() {
    using R = std::expected<std::optional<Display>, std::string>;
    return main_op<R>("primary_display", "primary_display", [&]() -> R {
        // An index past the end, such as 2 with two displays, gives no display rather than an
        // error.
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
        for (const auto& display : displays_) {
            if (at.x >= display.position.x && at.y >= display.position.y &&
                at.x - display.position.x < static_cast<std::int64_t>(display.size.width) &&
                at.y - display.position.y < static_cast<std::int64_t>(display.size.height)) {
                return std::optional(display);
            }
        }
        // A window outside every display gives an empty result, not an error.
        return std::optional<Display>();
    });
}

} // namespace pilloscope::platform
