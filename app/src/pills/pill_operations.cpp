#include "pills/pill_operations.hpp"

#include "pills/watched_check.hpp"
#include "refresh/refresh.hpp"

namespace pilloscope {

std::expected<void, std::string> refresh_loop(const App& app, std::string_view id) {
    auto folder = watched_folder(app, id);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (!session_pid(id)) {
        app.core.git_fetch(*folder);
    }
    push_now(app);
    return {};
}

std::expected<void, std::string> dismiss_loop(const App& app, std::string_view id) {
    if (auto folder = watched_folder(app, id); !folder) {
        return std::unexpected(folder.error());
    }
    // A failed write leaves the pill in the pushed list, which is how the user learns of it.
    (void)app.core.dismiss(id);
    push_now(app);
    return {};
}

} // namespace pilloscope
