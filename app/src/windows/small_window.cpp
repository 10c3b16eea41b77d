/*
 * Fills a platform::WindowOptions with the caller's label, page, title and logical size, and fixes
 * the rest: a hidden title, no resizing, minimising or maximising, focused and centred.
 */
#include "windows/small_window.hpp"

#include <utility>

namespace pilloscope {

platform::WindowOptions small_window(std::string label, std::string page, std::string title,
                                     double width, double height) {
    platform::WindowOptions options;
    options.label = std::move(label);
    options.page = std::move(page);
    options.title = std::move(title);
    options.width = width;
    options.height = height;
    // The desktop draws a title bar, but without a visible title.
    options.title_hidden = true;
    options.resizable = false;
    options.minimizable = false;
    options.maximizable = false;
    options.focused = true;
    options.centered = true;
    return options;
}

} // namespace pilloscope
