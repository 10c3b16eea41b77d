#pragma once
// Click-through: the HUD window takes the pointer only over the pills' rectangles (with a small
// margin) and lets every other click through. Its input shape says so; the X server and each
// compositor route every click by it themselves, so nothing follows the pointer.

#include <optional>
#include <string_view>
#include <vector>

#include <pilloscope/platform/command_args.hpp>
#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

inline constexpr double hit_margin = 2;

// An array of arrays of exactly four numbers each, under `key` of a command's arguments;
// anything else fails with the argument error.
[[nodiscard]] platform::Arg<std::vector<HitRect>> read_rects(const platform::CommandCall& call,
                                                             std::string_view key);

// The same shape rule on a bare value; nothing for any other shape.
[[nodiscard]] std::optional<std::vector<HitRect>> rects_from(const platform::Json& value);

// Replaces the whole list under its lock.
void set_hits(Shared<Hits>& hits, std::vector<HitRect> rects);

// Gives the HUD window the shapes of the rectangles last reported: it takes the pointer over
// each grown by the margin, shows each grown by the glow while no compositor runs, and covers
// only what those shapes need (fit_window). Failures are ignored: the next report or refresh
// asks again.
void shape_hud(const App& app);

} // namespace pilloscope
