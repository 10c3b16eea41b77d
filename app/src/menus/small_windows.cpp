#include "menus/small_windows.hpp"

namespace pilloscope {
namespace {

platform::WindowOptions small_window(const char* label, const char* page, const char* title,
                                     double width, double height) {
    platform::WindowOptions options;
    options.label = label;
    options.page = page;
    options.title = title;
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

} // namespace

platform::WindowOptions about_window() {
    return small_window(about_label, "about.html", "About Pilloscope", 340, 630);
}

platform::WindowOptions settings_window() {
    return small_window(settings_label, "settings.html", "Pilloscope Settings", 440, 680);
}

void open_or_focus(const App& app, const platform::WindowOptions& options) {
    if (app.platform.has_window(options.label)) {
        (void)app.platform.focus(options.label);
        return;
    }
    if (app.platform.create_window(options)) {
        // The page, not only the window, takes the keyboard, so that Escape closes it.
        (void)app.platform.focus(options.label);
    }
}

} // namespace pilloscope
