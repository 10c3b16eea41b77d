/*
 * Hands the configuration file and the product page to the desktop launcher; without a launcher,
 * both fail with the same text and open nothing.
 */
#include "commands/open_commands.hpp"

namespace pilloscope {
namespace {

constexpr std::string_view no_launcher = "this desktop cannot open anything";

} // namespace

std::expected<void, std::string> open_config(const App& app) {
    if (!app.launcher) {
        return std::unexpected(std::string(no_launcher));
    }
    return app.launcher->open_text_file(config_path());
}

std::expected<void, std::string> open_site(const App& app) {
    if (!app.launcher) {
        return std::unexpected(std::string(no_launcher));
    }
    return app.launcher->open_url(product_page);
}

} // namespace pilloscope
