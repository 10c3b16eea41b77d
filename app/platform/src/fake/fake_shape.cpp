// A window's shapes and page area, logged as their rectangles; the window takes the place of
// the part it shows.

#include "fake_backend.hpp"

namespace pilloscope::platform {
namespace {

// Formats a rectangle as "x,y wxh", for example "10,20 30x40".
std::string rect_text(const Rect& r) {
    return fmt::format("{},{} {}x{}", r.position.x, r.position.y, r.size.width, r.size.height);
}

// No shape prints as "whole". Otherwise the rectangles are joined with spaces inside brackets, so
// an empty vector gives "[]".
std::string shape_text(const std::optional<std::vector<Rect>>& shape) {
    if (!shape) {
        return "whole";
    }
    std::string text;
    for (const auto& r : *shape) {
        text += (text.empty() ? "" : " ") + rect_text(r);
    }
    return "[" + text + "]";
}

} // namespace

// The shape is formatted for the log before it is moved into the record.
Status FakePlatform::set_input_shape(std::string_view label,
                                     std::optional<std::vector<Rect>> shape) {
    return main_op<Status>(
        "set_input_shape", fmt::format("set_input_shape {} {}", label, shape_text(shape)), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.input_shape = std::move(shape);
                return {};
            });
        });
}

Status FakePlatform::set_visible_shape(std::string_view label,
                                       std::optional<std::vector<Rect>> shape) {
    return main_op<Status>(
        "set_visible_shape", fmt::format("set_visible_shape {} {}", label, shape_text(shape)), [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.visible_shape = std::move(shape);
                return {};
            });
        });
}

// Places the window over the shown part of area. The part's offset and size are scaled by the
// window's scale factor, and the scaled offset is added to the area's position. With area 100,50
// 800x600, part 10,20 30x40 and scale 2, the window goes to 120,90 with size 60x80. With no part,
// it takes the area's position and size unchanged. The casts truncate scaled values.
Status FakePlatform::set_page_area(std::string_view label, Rect area, std::optional<Rect> part) {
    return main_op<Status>(
        "set_page_area",
        fmt::format("set_page_area {} {} {}", label, rect_text(area),
                    part ? rect_text(*part) : "whole"),
        [&] {
            return with_window<Status>(windows_, label, [&](FakeWindow& w) -> Status {
                w.page_area = area;
                w.page_part = part;
                Rect shown = part.value_or(Rect{{0, 0}, {0, 0}});
                double scale = w.scale_factor;
                w.position = {area.position.x + static_cast<std::int32_t>(shown.position.x * scale),
                              area.position.y +
                                  static_cast<std::int32_t>(shown.position.y * scale)};
                w.size = part ? Size{static_cast<std::uint32_t>(shown.size.width * scale),
                                     static_cast<std::uint32_t>(shown.size.height * scale)}
                              : area.size;
                return {};
            });
        });
}

} // namespace pilloscope::platform
