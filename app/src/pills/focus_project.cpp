#include "pills/focus_project.hpp"

#include <fmt/format.h>

#include "pills/watched_check.hpp"

namespace pilloscope {

std::expected<void, std::string> focus_project(const App& app, std::string_view id) {
    auto config = app.core.load_config();
    auto folder = watched_folder(app, config, id);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (!app.launcher) {
        return std::unexpected(std::string(no_launcher_error));
    }
    if (auto pid = session_pid(id)) {
        // Finding the host lists every process and window, which takes long with many of them,
        // so all of it happens on the jump's thread. A host that cannot be found, or cannot
        // show the session, is as good as none.
        auto go = [pid = *pid, launcher = app.launcher, editor = config.editor, folder = *folder] {
            auto jump = launcher->find_session(pid, folder);
            if (!jump || !(*jump)()) {
                (void)launcher->open_in(editor, folder);
            }
        };
        if (auto started = app.runtime.spawn("go_to_session", std::move(go)); !started) {
            return std::unexpected(fmt::format("failed to spawn thread: {}", started.error()));
        }
        return {};
    }
    return app.launcher->open_in(config.editor, *folder);
}

} // namespace pilloscope
