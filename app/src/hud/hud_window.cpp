/*
 * Picks the display the HUD window belongs on and sizes the window to its pills. hud_monitor takes
 * the layout's "display" text and matches it against display_label for each listed display.
 * Failing a match, it falls back to the primary display and then to the first listed one.
 * fit_window then spreads the window's page over that whole display, while the window itself
 * covers only the grown bounding box of the last reported hit rectangles.
 */
#include "hud/hud_window.hpp"

#include <fmt/format.h>

#include "hud/hud_shape.hpp"
#include "hud/layout_file.hpp"

namespace pilloscope {

std::string display_label(const platform::Display& display, std::size_t index) {
    return display.name ? *display.name : fmt::format("Display {}", index + 1);
}

std::optional<ChosenDisplay> hud_monitor(const App& app, std::string_view) {
    LayoutJson layout = load_layout();
    std::optional<std::string> choice;
    if (auto it = layout.find("display"); it != layout.end() && it->is_string()) {
        choice = it->get<std::string>();
    }
    auto list = app.platform.displays();
    if (!list) {
        return std::nullopt;
    }
    if (choice) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            // Labels are compared whole, so an unnamed display matches only while it keeps the
            // same place in the list; "Display 2" matches index 1 only.
            if (display_label((*list)[i], i) == *choice) {
                return ChosenDisplay{(*list)[i], *choice};
            }
        }
    }
    // Both a successful call and a present display are needed; a failed call and a missing primary
    // fall through alike.
    if (auto primary = app.platform.primary_display(); primary && *primary) {
        // The primary display's place in the list names it when it has no name.
        std::size_t index = 0;
        // When the primary is not found in the list, index stays 0, and an unnamed primary is
        // labelled "Display 1".
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i] == **primary) {
                index = i;
                break;
            }
        }
        return ChosenDisplay{**primary, display_label(**primary, index)};
    }
    if (!list->empty()) {
        return ChosenDisplay{list->front(), display_label(list->front(), 0)};
    }
    return std::nullopt;
}

void fit_window(const App& app, std::string_view window) {
    auto chosen = hud_monitor(app, window);
    if (!chosen) {
        return;
    }
    const platform::Display& display = chosen->display;
    std::optional<platform::Rect> part;
    {
        auto& hits = app.states.hits;
        // The hits lock is held only while the rectangles are grown and boxed, not across the
        // platform call below.
        std::lock_guard lock(hits.mutex);
        part = bounding_box(grown_parts(hits.value.rects, pill_glow));
    }
    // No pills: the smallest window, which takes no pointer.
    (void)app.platform.set_page_area(window, {display.position, display.size},
                                     part.value_or(platform::Rect{{0, 0}, {1, 1}}));
}

void raise_above_menu_bar(const App& app, std::string_view window) {
    (void)app.platform.raise_above_panels(window);
}

} // namespace pilloscope
