/*
 * Brings a watched project forward. A live session of it is jumped to through the launcher on a
 * spawned task; otherwise the folder opens in the configured editor.
 */
#include "focus/focus_project.hpp"

#include <fmt/format.h>

#include "commands/watched_check.hpp"

namespace pilloscope {

std::expected<void, std::string> focus_project(const App& app, std::string_view id) {
    auto config = app.monitor.load_config();
    auto folder = watched_folder(app, config, id);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (!app.launcher) {
        return std::unexpected("this desktop cannot open anything");
    }
    if (auto pid = session_pid(id)) {
        if (auto jump = app.launcher->find_session(*pid, *folder)) {
            // The jump may wait on other programs, so it runs as a task. The command succeeds once
            // the task starts, whatever the jump finds.
            if (auto started = app.runtime.spawn("go_to_session", std::move(*jump)); !started) {
                return std::unexpected(fmt::format("failed to spawn thread: {}", started.error()));
            }
            return {};
        }
    }
    return app.launcher->open_in(config.editor, *folder);
}

} // namespace pilloscope
