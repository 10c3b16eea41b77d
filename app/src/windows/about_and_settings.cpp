#include "windows/about_and_settings.hpp"

#include "windows/small_window.hpp"

namespace pilloscope {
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
