#pragma once
// Click-through: the HUD window takes the mouse only while the pointer is over a pill's
// rectangle (with a small margin) and lets every click through elsewhere.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pilloscope/platform/command_args.hpp>
#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

inline constexpr std::chrono::milliseconds hit_tick{30};
// How long a still pointer over unchanged pills goes without a pass; a pointer warped by
// another program moves no device, so it is seen this late at the latest.
inline constexpr std::chrono::milliseconds hit_idle_limit{1000};
// The same while there are no pills: the pointer can then be over nothing, and new rectangles
// end the wait at once, so only a moving pointer (whose notices must be read) wakes the thread.
inline constexpr std::chrono::milliseconds hit_idle_limit_without_pills{60'000};
inline constexpr double hit_margin = 2;

// An array of arrays of exactly four numbers each, under `key` of a command's arguments;
// anything else fails with the argument error.
[[nodiscard]] platform::Arg<std::vector<HitRect>> read_rects(const platform::CommandCall& call,
                                                             std::string_view key);

// The same shape rule on a bare value; nothing for any other shape.
[[nodiscard]] std::optional<std::vector<HitRect>> rects_from(const platform::Json& value);

// Replaces the whole list under its lock.
void set_hits(Shared<Hits>& hits, std::vector<HitRect> rects);

// Whether the point (page pixels) lies on a rectangle grown by the margin on every side,
// edges included. NaN in the point or a rectangle matches nothing.
[[nodiscard]] bool pointer_inside(const std::vector<HitRect>& rects, double x, double y);

enum class MouseMode { take, let_through };

// What hit_test_loop keeps from one pass to the next: the mode it last asked for, and the
// rectangles and scale from which it last cut the window's visible shape.
struct HitTestState {
    std::optional<MouseMode> last;
    std::optional<std::pair<std::vector<HitRect>, double>> shaped;
};

// One pass: finds "main", the pointer, the window's corner and scale, and asks the main
// thread to switch the window only when the wanted mode differs from the last one asked.
// When the rectangles or the scale changed it also asks for the window's visible shape to
// be cut to the pills (it matters only while no compositor runs).
void hit_test_pass(const App& app, HitTestState& state);

// The thread body, for as long as the runtime's sleep says to go on: a pass, 30 ms, then a
// wait until the pointer may have moved, the pills or the window changed, or a second went
// by (a minute once the window lets everything through and there are no pills). A moving
// pointer gets a pass every 30 ms; a still one costs no wake-ups.
void hit_test_loop(const App& app);

} // namespace pilloscope
