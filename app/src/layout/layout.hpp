#pragma once
// The HUD layout as the pages and the tray change it: read (seeded once from an older
// window.json), stored, and changed one key at a time.

#include <expected>
#include <string>
#include <string_view>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "hud/layout_file.hpp"

namespace pilloscope {

// The layout seeded from an older window.json (any JSON value) for a display given in physical
// pixels: "arrange" becomes "free" and "origin" the spot where the old window stood, clamped
// to x >= 0 and y >= 13. Keys already there keep their place; new ones go at the end.
[[nodiscard]] LayoutJson seed_layout(LayoutJson layout, const LayoutJson& window_json,
                                     const platform::Display& display);

// The stored layout when the layout path names anything at all (however bad its contents,
// it is not overwritten). Otherwise the default, seeded from window.json beside it and the
// display the calling window is on when both can be had, written and returned.
[[nodiscard]] LayoutJson get_layout(const App& app, std::string_view window);

// Stores a JSON object as the page sent it and lets the tray catch up; anything else is
// ignored. The error says why the file could not be written.
[[nodiscard]] std::expected<void, std::string> save_layout(const App& app,
                                                           const LayoutJson& layout);

// Stores `value` as a text under `key` (an existing key keeps its place), refits the HUD
// window when the key is "display", sends the whole layout as the event "layout" and lets the
// tray catch up, whether or not the file could be written; the error says why it could not.
// Send failures are dropped.
[[nodiscard]] std::expected<void, std::string> set_layout_key(const App& app, std::string_view key,
                                                              std::string_view value);

} // namespace pilloscope
