// The application menu as key bindings: Linux desktops have no menu bar of the active
// program, so each item's accelerator, and the standard Quit (Ctrl+Q) and Close Window
// (Ctrl+W), work in every window of ours instead.

#include <string_view>

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

// Only Ctrl, Shift and Alt take part in matching; other state bits such as Caps Lock or Num Lock
// are masked off, so they never stop a shortcut from matching.
constexpr GdkModifierType shortcut_mask =
    static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);

struct Shortcut {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// "CmdOrCtrl+," and the like; nothing for a text it cannot read.
std::optional<Shortcut> parse_accelerator(std::string_view text) {
    Shortcut shortcut;
    int modifiers = 0;
    // The text is split at each '+' found from its second character on, so a key that is itself
    // '+' still parses: "Ctrl++" gives the part "Ctrl", then "+" is left, has no further '+' past
    // its first character, and becomes the key. Any modifier word not listed below makes the whole
    // accelerator unreadable.
    while (true) {
        auto plus = text.find('+', 1);
        if (plus == std::string_view::npos) {
            break;
        }
        std::string_view part = text.substr(0, plus);
        text.remove_prefix(plus + 1);
        if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" ||
            part == "Control") {
            modifiers |= GDK_CONTROL_MASK;
        } else if (part == "Shift") {
            modifiers |= GDK_SHIFT_MASK;
        } else if (part == "Alt" || part == "Option") {
            modifiers |= GDK_MOD1_MASK;
        } else {
            return std::nullopt;
        }
    }
    // A single character is taken as a Unicode key; anything longer is looked up as a GDK key
    // name, such as "F5" or "Return".
    if (text.size() == 1) {
        shortcut.key = gdk_unicode_to_keyval(static_cast<unsigned char>(text[0]));
    } else {
        std::string name(text);
        shortcut.key = gdk_keyval_from_name(name.c_str());
    }
    if (shortcut.key == 0 || shortcut.key == GDK_KEY_VoidSymbol) {
        return std::nullopt;
    }
    // Lowercased so that "CmdOrCtrl+A" and "CmdOrCtrl+a" bind the same key; matches() lowercases
    // the pressed key too, so Shift counts only when it is written out.
    shortcut.key = gdk_keyval_to_lower(shortcut.key);
    shortcut.modifiers = static_cast<GdkModifierType>(modifiers);
    return shortcut;
}

bool matches(const Shortcut& shortcut, const GdkEventKey* event) {
    // Modifiers must be equal within the mask, not merely included: Ctrl+Shift+Q does not match a
    // Ctrl+Q shortcut.
    return gdk_keyval_to_lower(event->keyval) == shortcut.key &&
           (event->state & shortcut_mask) == shortcut.modifiers;
}

// Searches depth first and returns the first match in menu order. Quit and Close Window use their
// fixed bindings, whatever their accelerator says. Disabled items and items without an accelerator
// are skipped, and each accelerator is parsed again on every key press.
const MenuEntry* find_shortcut(const std::vector<MenuEntry>& entries, const GdkEventKey* event) {
    static const Shortcut quit{GDK_KEY_q, GDK_CONTROL_MASK};
    static const Shortcut close{GDK_KEY_w, GDK_CONTROL_MASK};
    for (const auto& entry : entries) {
        if (entry.kind == MenuKind::submenu) {
            if (const auto* found = find_shortcut(entry.children, event)) {
                return found;
            }
            continue;
        }
        if (entry.kind == MenuKind::standard) {
            if ((entry.standard == StandardItem::quit && matches(quit, event)) ||
                (entry.standard == StandardItem::close_window && matches(close, event))) {
                return &entry;
            }
            continue;
        }
        if (!entry.enabled || entry.accelerator.empty()) {
            continue;
        }
        if (auto shortcut = parse_accelerator(entry.accelerator);
            shortcut && matches(*shortcut, event)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

bool GtkBackend::window_key(const std::string& label, const GdkEventKey* event) {
    if (!app_menu_) {
        return false;
    }
    const MenuEntry* entry = find_shortcut(app_menu_->entries, event);
    if (!entry) {
        return false;
    }
    if (entry->kind == MenuKind::standard) {
        if (entry->standard == StandardItem::quit) {
            exit(0);
        } else if (auto* window = find(label)) {
            // The window named by `label` is closed, the one the key was pressed in. True is
            // returned even when no such window is found, so the key is still taken as a shortcut.
            gtk_window_close(GTK_WINDOW(window->window));
        }
        return true;
    }
    // Delivered after this key event is done, as a click on a menu would be.
    std::string id = entry->id;
    (void)post([this, id] { menu_activated(id); });
    return true;
}

} // namespace pilloscope::platform
