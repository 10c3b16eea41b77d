/*
 * Passes config.json and the product page to the desktop launcher, answering no_launcher_error
 * when the App has none.
 */
#include "open/config_and_site.hpp"

namespace pilloscope {
std::expected<void, std::string> open_config(const App& app) {
    if (!app.launcher) {
        return std::unexpected(std::string(no_launcher_error));
    }
    return app.launcher->open_text_file(config_path());
}

std::expected<void, std::string> open_site(const App& app) {
    if (!app.launcher) {
        return std::unexpected(std::string(no_launcher_error));
    }
    return app.launcher->open_url(product_page);
}

} // namespace pilloscope
