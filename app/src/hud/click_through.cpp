/*
 * Moves the pills' hit rectangles from a command's JSON arguments into shared state, and from
 * there onto the HUD window's shapes. read_rects validates them through rects_from, and set_hits
 * stores the list under the Hits mutex. shape_hud copies the list out under that same mutex before
 * handing grown copies to the platform.
 */
#include "hud/click_through.hpp"

#include "hud/hud_shape.hpp"
#include "hud/hud_window.hpp"

namespace pilloscope {

void set_hits(Shared<Hits>& hits, std::vector<HitRect> rects) {
    std::lock_guard lock(hits.mutex);
    hits.value.rects = std::move(rects);
}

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
        // One bad item rejects the whole list, so a partial set is never stored:
        // [[0,0,10,10],[1,2]] yields nothing.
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

void shape_hud(const App& app) {
    std::vector<HitRect> rects;
    {
        auto& hits = app.states.hits;
        std::lock_guard lock(hits.mutex);
        // Copies the list and releases the lock before the platform calls, so set_hits does not
        // wait on window work.
        rects = hits.value.rects;
    }
    platform::Platform& shell = app.platform;
    if (!shell.has_window(hud_label)) {
        return;
    }
    (void)shell.set_input_shape(hud_label, grown_parts(rects, hit_margin));
    (void)shell.set_visible_shape(hud_label, grown_parts(rects, pill_glow));
    fit_window(app, hud_label);
}

} // namespace pilloscope
