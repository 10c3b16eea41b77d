/*
 * Turns the core's watched lookup into an expected whose error is always not_watched.
 */
#include "pills/watched_check.hpp"

namespace pilloscope {

// Loads the configuration on each call.
std::expected<std::string, std::string> watched_folder(const App& app, std::string_view id) {
    return watched_folder(app, app.core.load_config(), id);
}

std::expected<std::string, std::string> watched_folder(const App& app, const Config& config,
                                                       std::string_view id) {
    auto folder = app.core.watched(config, id);
    // Whatever the core's reason, the caller sees only not_watched.
    if (!folder) {
        return std::unexpected(std::string(not_watched));
    }
    return std::move(*folder);
}

} // namespace pilloscope
