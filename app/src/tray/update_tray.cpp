#include "tray/update_tray.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <pilloscope/platform/menu_shape.hpp>

#include "hud/hud_window.hpp"
#include "hud/layout_file.hpp"
#include "tray/tray_image.hpp"
#include "tray/tray_locks.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_names.hpp"

namespace pilloscope {
namespace {

bool any_in(const std::vector<LoopStatus>& statuses, std::initializer_list<State> states) {
    return std::any_of(statuses.begin(), statuses.end(), [&](const LoopStatus& s) {
        return std::find(states.begin(), states.end(), s.state) != states.end();
    });
}

std::string key_json(const LayoutJson& layout, const char* key) {
    auto it = layout.find(key);
    return it == layout.end() ? "null" : dump_compact(*it);
}

void set_look(const App& app, TrayShown& shown, const TrayLook& look) {
    auto pulse = lock_tray_pulse(app);
    app.states.tray_pulse.value.colour =
        look.pulse ? std::optional(look.colour) : std::optional<Rgb>();
    if (look.pulse) {
        ++app.states.tray_pulse.value.starts;
        app.states.tray_pulse.value.started.notify_all();
    }
    auto icon = disc(tray_icon_size, look.colour, look.ring ? DiscForm::ring : DiscForm::dot, 20);
    if (app.platform.set_tray_icon(tray_id, icon)) {
        shown.look = look;
    } else {
        // The pulse colour is the new look's already; with the old look kept, a return to it
        // would leave that colour rippling. Knowing no look, the next pass sets both again.
        shown.look.reset();
    }
}

void set_menu(const App& app, TrayShown& shown, platform::Menu menu) {
    if (shown.menu == menu) {
        return;
    }
    // A new menu gives every item a new id, and a tray host showing the old one would have the
    // user's click refused; so when only texts, flags and icons changed, the items shown take
    // them in place. Should that fail, the menu is set whole.
    bool in_place = shown.menu && platform::same_shape(*shown.menu, menu) &&
                    app.platform.update_tray_menu(tray_id, menu);
    if (in_place || app.platform.set_tray_menu(tray_id, menu)) {
        shown.menu = std::move(menu);
    } else {
        shown.menu.reset();
    }
}

MenuSignature read_signature(const App& app, const std::string& statuses_json) {
    MenuSignature signature;
    if (app.platform.has_window(hud_label)) {
        signature.hud_visible = app.platform.is_visible(hud_label).value_or(true);
    }
    {
        std::lock_guard lock(app.states.update_found.mutex);
        signature.update = app.states.update_found.value.version;
    }
    signature.dismissed = app.core.dismissed_now(app.core.load_config()).size();
    LayoutJson layout = load_layout();
    if (app.platform.has_window(hud_label)) {
        auto displays = app.platform.displays();
        signature.monitors = displays ? displays->size() : 0;
        if (auto hud = hud_monitor(app, hud_label)) {
            signature.hud_display = hud->label;
        }
    }
    signature.arrange_json = key_json(layout, "arrange");
    signature.display_json = key_json(layout, "display");
    signature.statuses_json = statuses_json;
    return signature;
}

} // namespace

TrayLook choose_look(const std::vector<LoopStatus>& statuses) {
    if (any_in(statuses, {State::done})) {
        return {tray_red, false, true};
    }
    if (any_in(statuses, {State::stalled, State::blocked})) {
        return {tray_amber, false, true};
    }
    if (!statuses.empty() && std::all_of(statuses.begin(), statuses.end(),
                                         [](const auto& s) { return s.state == State::running; })) {
        return {tray_green, false, false};
    }
    if (any_in(statuses, {State::idle})) {
        return {tray_blue, false, false};
    }
    return {tray_grey, true, false};
}

std::string signature_text(const MenuSignature& s) {
    // The version is never shown, only compared; the prefix keeps "none" apart from a version.
    std::string update = s.update ? "v:" + *s.update : "none";
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", s.hud_visible, update, s.dismissed,
                       s.arrange_json, s.display_json, s.monitors, s.hud_display, s.statuses_json);
}

std::string tooltip_text(const std::vector<LoopStatus>& statuses) {
    std::string text;
    for (const auto& status : statuses) {
        if (!text.empty()) {
            text += '\n';
        }
        text += fmt::format("{}: {}", status.project, status.task);
    }
    return text.empty() ? product_name : text;
}

void update_tray(const App& app, TrayShown& shown, const std::vector<LoopStatus>& statuses,
                 const std::string& statuses_json) {
    TrayLook look = choose_look(statuses);
    if (!shown.look || *shown.look != look) {
        set_look(app, shown, look);
    }
    MenuSignature signature = read_signature(app, statuses_json);
    std::string text = signature_text(signature);
    if (text == shown.signature) {
        return;
    }
    if (auto menu = tray_menu(app, statuses, signature.dismissed)) {
        set_menu(app, shown, std::move(*menu));
    }
    (void)app.platform.set_tray_tooltip(tray_id, tooltip_text(statuses));
    shown.signature = std::move(text);
}

} // namespace pilloscope
