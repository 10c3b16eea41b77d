#include "pills/pill_operations.hpp"

#include "dialogs/save_failures.hpp"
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
    // A failed write leaves the pill in the pushed list, and the notice says why it stays.
    auto recorded = app.core.dismiss(id);
    report_save(app, dismissal, dismissed_path(), recorded);
    push_now(app);
    return recorded;
}

} // namespace pilloscope
