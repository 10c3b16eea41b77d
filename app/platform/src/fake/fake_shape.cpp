// What a transparent window shows without a compositor, logged as its rectangles.

#include "fake_backend.hpp"

namespace pilloscope::platform {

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
                w.visible_shape = std::move(shape);
                return {};
            });
        });
}

} // namespace pilloscope::platform
