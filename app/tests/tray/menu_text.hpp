/*
 * Turns tray icons and menu entries into short text lines: icon_text names a known coloured disc,
 * and menu_lines writes one line per entry, with a submenu's children indented two spaces under
 * it.
 */
#pragma once
// Menus written out one entry a line, so that tests compare whole menus with the tables.

#include <string>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "tray/tray_image.hpp"

namespace pilloscope::test_support {

// "red dot" for disc(32, tray_red, dot, 16) and the like; "?" for any other image.
inline std::string icon_text(const platform::Image& image) {
    // Only 32-pixel discs drawn with 16 can match, so any other size, such as the 36-pixel tray
    // icon, comes out as "?".
    const std::pair<const char*, Rgb> colours[] = {{"green", tray_green},
                                                   {"amber", tray_amber},
                                                   {"red", tray_red},
                                                   {"blue", tray_blue},
                                                   {"grey", tray_grey}};
    // Colours are tried in this order, dot before ring, and the first equal image wins.
    for (auto [name, colour] : colours) {
        if (image == disc(32, colour, DiscForm::dot, 16)) {
            return std::string(name) + " dot";
        }
        if (image == disc(32, colour, DiscForm::ring, 16)) {
            return std::string(name) + " ring";
        }
    }
    return "?";
}

inline void menu_lines(const std::vector<platform::MenuEntry>& entries, const std::string& indent,
                       std::vector<std::string>& lines) {
    for (const auto& e : entries) {
        // Separators and standard entries push their own line and continue, so they never get the
        // id and text fields.
        std::string line = indent;
        switch (e.kind) {
        case platform::MenuKind::separator:
            lines.push_back(indent + "---");
            continue;
        case platform::MenuKind::standard:
            // Standard entries show the enum's number, e.g. "standard 3".
            lines.push_back(indent + "standard " + std::to_string(static_cast<int>(e.standard)));
            continue;
        case platform::MenuKind::item:
            line += "item ";
            break;
        case platform::MenuKind::check:
            line += e.checked ? "[x] " : "[ ] ";
            break;
        case platform::MenuKind::submenu:
            line += "sub ";
            break;
        }
        // Optional fields follow only when set, giving e.g. "item quit | Quit | disabled | Ctrl+Q
        // | red dot" or "[x] id | text".
        line += e.id + " | " + e.text;
        if (!e.enabled) {
            line += " | disabled";
        }
        if (!e.accelerator.empty()) {
            line += " | " + e.accelerator;
        }
        if (e.icon) {
            line += " | " + icon_text(*e.icon);
        }
        lines.push_back(line);
        // Children come right after their parent's line, each level two spaces deeper, so depth n
        // has 2n leading spaces.
        if (e.kind == platform::MenuKind::submenu) {
            menu_lines(e.children, indent + "  ", lines);
        }
    }
}

// Entry point for a top-level menu: starts with no indent and collects every line.
inline std::vector<std::string> menu_lines(const std::vector<platform::MenuEntry>& entries) {
    std::vector<std::string> lines;
    menu_lines(entries, "", lines);
    return lines;
}

} // namespace pilloscope::test_support
