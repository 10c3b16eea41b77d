/*
 * Builds the fixed options for the single settings window and opens it, reusing any window that
 * already has the settings label.
 */
#include "settings_window.hpp"

namespace pilloscope {

platform::WindowOptions settings_window_options() {
    platform::WindowOptions options;
    options.label = settings_label;
    options.page = "settings.html";
    options.title = "Pilloscope Settings";
    options.width = 440;
    options.height = 680;
    options.title_hidden = true;
    options.resizable = false;
    options.minimizable = false;
    options.maximizable = false;
    options.focused = true;
    options.centered = true;
    return options;
}

void open_settings_window(const App& app) {
    // A second open only brings the existing window forward, so repeated menu clicks never build a
    // duplicate.
    if (app.platform.has_window(settings_label)) {
        (void)app.platform.focus(settings_label);
        return;
    }
    if (app.platform.create_window(settings_window_options())) {
        // The page, not only the window, takes the keyboard, so that Escape closes it.
        (void)app.platform.focus(settings_label);
    }
}

} // namespace pilloscope
