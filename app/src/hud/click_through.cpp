#include "hud/click_through.hpp"

#include "hud/hud_shape.hpp"
#include "hud/hud_window.hpp"

namespace pilloscope {

void set_hits(Shared<Hits>& hits, std::vector<HitRect> rects) {
    std::lock_guard lock(hits.mutex);
    hits.value.rects = std::move(rects);
}

bool pointer_inside(const std::vector<HitRect>& rects, double x, double y) {
    // Every comparison with NaN is false, so a NaN anywhere fails the test by itself.
    for (const auto& r : rects) {
        if (r.x - hit_margin <= x && x <= (r.x + r.width) + hit_margin && r.y - hit_margin <= y &&
            y <= (r.y + r.height) + hit_margin) {
            return true;
        }
    }
    return false;
}

namespace {

void cut_to_pills(const App& app, HitTestState& state, double scale) {
    std::vector<platform::Rect> parts;
    {
        auto& hits = app.states.hits;
        std::lock_guard lock(hits.mutex);
        if (state.shaped && state.shaped->first == hits.value.rects &&
            state.shaped->second == scale) {
            return;
        }
        state.shaped.emplace(hits.value.rects, scale);
        parts = visible_parts(hits.value.rects, scale);
    }
    platform::Platform& shell = app.platform;
    (void)shell.post([&shell, parts = std::move(parts)]() mutable {
        (void)shell.set_visible_shape(hud_label, std::move(parts));
    });
}

// Whether the window already lets every click through and no rectangle could change that.
bool nothing_to_hit(const App& app, const HitTestState& state) {
    if (state.last != MouseMode::let_through) {
        return false;
    }
    auto& hits = app.states.hits;
    std::lock_guard lock(hits.mutex);
    return hits.value.rects.empty();
}

} // namespace

platform::Arg<std::vector<HitRect>> read_rects(const platform::CommandCall& call,
                                               std::string_view key) {
    auto value = platform::read_value(call, key);
    auto rects = value ? rects_from(*value) : std::nullopt;
    if (!rects) {
        return std::unexpected(platform::argument_error(call.name, key));
    }
    return std::move(*rects);
}

std::optional<std::vector<HitRect>> rects_from(const platform::Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<HitRect> rects;
    rects.reserve(value.size());
    for (const auto& item : value) {
        if (!item.is_array() || item.size() != 4) {
            return std::nullopt;
        }
        for (const auto& n : item) {
            if (!n.is_number()) {
                return std::nullopt;
            }
        }
        rects.push_back({item[0].get<double>(), item[1].get<double>(), item[2].get<double>(),
                         item[3].get<double>()});
    }
    return rects;
}

void hit_test_pass(const App& app, HitTestState& state) {
    platform::Platform& shell = app.platform;
    if (!shell.has_window(hud_label)) {
        return;
    }
    auto scale = shell.scale_factor(hud_label);
    if (scale) {
        cut_to_pills(app, state, *scale);
    }
    auto cursor = shell.cursor_position();
    auto corner = shell.outer_position(hud_label);
    if (!cursor || !corner || !scale) {
        return;
    }
    double px = (cursor->x - corner->x) / *scale;
    double py = (cursor->y - corner->y) / *scale;
    bool inside = false;
    {
        auto& hits = app.states.hits;
        std::lock_guard lock(hits.mutex);
        inside = pointer_inside(hits.value.rects, px, py);
    }
    MouseMode wanted = inside ? MouseMode::take : MouseMode::let_through;
    if (state.last == wanted) {
        return;
    }
    // Recorded before asking, so a failed request is not repeated until the mode changes.
    state.last = wanted;
    (void)shell.post(
        [&shell, ignore = !inside] { (void)shell.set_ignore_cursor_events(hud_label, ignore); });
}

void hit_test_loop(const App& app) {
    HitTestState state;
    do {
        hit_test_pass(app, state);
        if (!app.runtime.sleep(hit_tick)) {
            return;
        }
        app.platform.wait_for_pointer(nothing_to_hit(app, state) ? hit_idle_limit_without_pills
                                                                 : hit_idle_limit);
    } while (true);
}

} // namespace pilloscope
