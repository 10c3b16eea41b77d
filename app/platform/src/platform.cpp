/*
 * Holds the platform's small shared pieces: the abort taken when the main thread does not answer,
 * stock error texts, and builders that fill in a MenuEntry for each kind of menu entry.
 */
#include "pilloscope/platform/platform.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace pilloscope::platform {

void Platform::main_thread_stuck(std::string_view what) const {
    // %.* prints exactly what.size() bytes, because a string_view need not end in a null.
    std::fprintf(stderr, "the main thread did not answer: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

std::string no_window(std::string_view label) {
    return fmt::format("no window {}", label);
}

std::string loop_gone() {
    return "the event loop is not running";
}

MenuEntry menu_item(std::string id, std::string text, ItemState state) {
    MenuEntry entry;
    entry.id = std::move(id);
    entry.text = std::move(text);
    // Any state other than ItemState::enabled gives a disabled item.
    entry.enabled = state == ItemState::enabled;
    return entry;
}

MenuEntry menu_check(std::string id, std::string text, bool checked) {
    // Starts from a plain item, then changes only the kind and the checked flag.
    MenuEntry entry = menu_item(std::move(id), std::move(text));
    entry.kind = MenuKind::check;
    entry.checked = checked;
    return entry;
}

// A standard entry gets no id or text; same_shape compares the standard field only for this kind.
MenuEntry menu_standard(StandardItem item) {
    MenuEntry entry;
    entry.kind = MenuKind::standard;
    entry.standard = item;
    return entry;
}

MenuEntry menu_separator() {
    MenuEntry entry;
    entry.kind = MenuKind::separator;
    return entry;
}

MenuEntry menu_submenu(std::string id, std::string text, std::vector<MenuEntry> children) {
    MenuEntry entry;
    entry.kind = MenuKind::submenu;
    entry.id = std::move(id);
    entry.text = std::move(text);
    entry.children = std::move(children);
    return entry;
}

} // namespace pilloscope::platform
