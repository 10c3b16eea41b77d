/*
 * Reads, seeds and stores the HUD layout for the pages and the tray. get_layout returns an
 * existing layout file untouched. Otherwise it seeds the default from window.json through
 * seed_layout and writes the result, so seeding stops once a file exists. save_layout and
 * set_layout_key both store through write_layout and then refresh the tray. set_layout_key also
 * refits the HUD window for a "display" change and broadcasts the whole layout.
 */
#include "layout/layout.hpp"

#include <algorithm>
#include <system_error>

#include "hud/hud_window.hpp"
#include "refresh/refresh.hpp"

namespace pilloscope {
namespace {

// Gives nothing for a non-object, a missing key or a value that is not a number; integers come
// back as doubles.
std::optional<double> number_at(const LayoutJson& object, const char* key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

} // namespace

LayoutJson seed_layout(LayoutJson layout, const LayoutJson& window_json,
                       const platform::Display& display) {
    // Converts the display to logical pixels: position 1920,0 and width 2560 at scale 2 give left
    // 960, top 0 and right 2240.
    double scale = display.scale_factor;
    double left = display.position.x / scale;
    double top = display.position.y / scale;
    double right = left + display.size.width / scale;
    // With no edge, the old window counts as flush with the display's right side.
    double edge = number_at(window_json, "edge").value_or(right);
    bool from_right = window_json.is_object() && window_json.contains("right") &&
                      window_json["right"] == LayoutJson(true);
    // x is measured from the side the old window was anchored to: from the right, an edge of 2140
    // against a right of 2240 gives x = 100.
    double x = from_right ? right - edge : edge - left;
    // mid defaults to 40 below the top, and y is mid - top but never less than 13.
    double mid = number_at(window_json, "mid").value_or(top + 40);
    layout["arrange"] = "free";
    layout["origin"] = {{"h", from_right ? "r" : "l"},
                        {"x", std::max(x, 0.0)},
                        {"v", "t"},
                        {"y", std::max(mid - top, 13.0)}};
    return layout;
}

LayoutJson get_layout(const App& app, std::string_view window) {
    std::error_code error;
    // symlink_status is used so that a dangling link, or anything else at the path, counts as
    // present and is left alone.
    if (std::filesystem::exists(std::filesystem::symlink_status(layout_path(), error))) {
        return load_layout();
    }
    LayoutJson layout = load_layout();
    if (auto old = read_window_json()) {
        if (auto display = app.platform.window_display(window); display && *display) {
            layout = seed_layout(std::move(layout), *old, **display);
        }
    }
    // Not the user's doing: a layout that cannot be kept is seeded again at the next start.
    (void)write_layout(layout);
    return layout;
}

std::expected<void, std::string> save_layout(const App& app, const LayoutJson& layout) {
    // A non-object is dropped and reported as success, and the tray is not refreshed.
    if (!layout.is_object()) {
        return {};
    }
    auto written = write_layout(layout);
    refresh_tray(app);
    return written;
}

std::expected<void, std::string> set_layout_key(const App& app, std::string_view key,
                                                std::string_view value) {
    LayoutJson layout = load_layout();
    // operator[] keeps an existing key's place in the ordered object and appends a new key at the
    // end.
    layout[std::string(key)] = std::string(value);
    // What the menu asked for is shown either way; the caller tells of a failed write.
    auto written = write_layout(layout);
    if (key == "display" && app.platform.has_window(hud_label)) {
        fit_window(app, hud_label);
    }
    (void)emit_event(app, "layout", dump_compact(layout));
    refresh_tray(app);
    return written;
}

} // namespace pilloscope
