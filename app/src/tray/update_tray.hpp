#pragma once
// Bringing the tray icon "loops" in line with the statuses: its look, menu and tooltip.

#include <optional>
#include <string>
#include <vector>

#include <pilloscope/base/status.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

// The look by the fixed order of tests: any done is a red pulsing dot; else any stalled or
// blocked an amber pulsing dot; else a non-empty list of only running items a green dot; else
// any idle a blue dot; else a grey ring.
[[nodiscard]] TrayLook choose_look(const std::vector<LoopStatus>& statuses);

// What decides whether menu and tooltip are rebuilt; equal texts mean equal menus.
struct MenuSignature {
    bool hud_visible = true;
    std::optional<std::string> update;
    std::size_t dismissed = 0;
    std::string arrange_json; // the layout's "arrange" as compact JSON, "null" when missing
    std::string display_json; // the same for "display"
    std::size_t monitors = 0;
    // The label of the display the HUD is on, empty without one: the submenu checks it, and it
    // changes without the layout when another display becomes primary.
    std::string hud_display;
    std::string statuses_json;
};

// The eight components joined by "|".
[[nodiscard]] std::string signature_text(const MenuSignature& signature);

// One "project: task" line per status, or "Pilloscope" for none.
[[nodiscard]] std::string tooltip_text(const std::vector<LoopStatus>& statuses);

// Sets the icon when the look changed (a failed set forgets the look, so the next update sets
// it again) and rebuilds menu and tooltip when the signature changed. A rebuilt menu that
// differs from the one last set changes that one's items in place when it has its shape, and
// is set as a new menu otherwise. The caller holds the TrayShown lock throughout;
// never called on the main thread. Platform failures are dropped. statuses_json is the
// list's JSON text as the pages get it.
void update_tray(const App& app, TrayShown& shown, const std::vector<LoopStatus>& statuses,
                 const std::string& statuses_json);

} // namespace pilloscope
