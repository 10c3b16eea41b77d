#include "pilloscope/list/status_list.hpp"

#include "pilloscope/list/discovery.hpp"

#include "pilloscope/base/local_time.hpp"
#include "pilloscope/base/spread_tasks.hpp"
#include "pilloscope/list/dismissals.hpp"
#include "pilloscope/list/dismissals_file.hpp"
#include "pilloscope/loops/loop_reading.hpp"
#include "pilloscope/sessions/session_status.hpp"
#include "pilloscope/sessions/sessions.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace pilloscope {
namespace {

std::int64_t millis_since_epoch(std::chrono::system_clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return std::max<std::int64_t>(ms, 0);
}

} // namespace

std::vector<std::string> project_paths(const Config& config) {
    return project_paths(config, std::chrono::system_clock::now());
}

std::vector<std::string> project_paths(const Config& config,
                                       std::chrono::system_clock::time_point now) {
    std::vector<std::string> paths = all_project_paths(config, now);
    const DismissalMap map = load_dismissed();
    if (!map.empty()) {
        std::erase_if(paths, [&](const std::string& path) { return loop_dismissed(map, path); });
    }
    return paths;
}

std::vector<LoopStatus> read_all(const Config& config) {
    // Once per refresh: every time shown below is in the zone of the moment.
    reread_time_zone();
    const std::vector<std::string> paths = project_paths(config);
    std::vector<LoopStatus> loops(paths.size());
    std::vector<LoopStatus> sessions;
    // Task 0, the sessions, comes first, then one task per loop. Helpers join only once
    // spread_after has passed, so the sessions run alone on this thread: a wait on ps there
    // overlaps no loop, but once it has lasted that long every loop after it is spread at once.
    spread_tasks(paths.size() + 1, [&](std::size_t task) {
        if (task == 0) {
            for (const Live& live : shown_sessions(config)) {
                sessions.push_back(read_session(live));
            }
        } else {
            loops[task - 1] = read_loop(paths[task - 1], config.stall_minutes);
        }
    });
    loops.insert(loops.end(), std::make_move_iterator(sessions.begin()),
                 std::make_move_iterator(sessions.end()));
    return loops;
}

std::optional<std::string> watched(const Config& config, std::string_view id) {
    if (const auto pid = session_pid(id)) {
        for (const Live& live : shown_sessions(config)) {
            if (live.session.pid == *pid) {
                return live.session.cwd;
            }
        }
        return std::nullopt;
    }
    for (std::string& path : project_paths(config)) {
        if (path == id) {
            return std::move(path);
        }
    }
    return std::nullopt;
}

std::vector<std::string> dismissed_now(const Config& config) {
    return dismissed_now(config, std::chrono::system_clock::now());
}

std::vector<std::string> dismissed_now(const Config& config,
                                       std::chrono::system_clock::time_point now) {
    const DismissalMap map = load_dismissed();
    std::vector<std::string> hidden;
    if (map.empty()) {
        return hidden;
    }
    for (std::string& path : all_project_paths(config, now)) {
        if (loop_dismissed(map, path)) {
            hidden.push_back(std::move(path));
        }
    }
    // Listing the sessions runs ps; only a session key can make that worth it.
    const bool any_session = std::any_of(map.begin(), map.end(), [](const auto& entry) {
        return session_pid(entry.first).has_value();
    });
    if (any_session) {
        const std::int64_t now_millis = millis_since_epoch(now);
        for (const Live& live : live_sessions(config, now_millis)) {
            if (!idle_expired(live, config, now_millis) && session_dismissed(live, map)) {
                hidden.push_back(fmt::format("session:{}", live.session.pid));
            }
        }
    }
    return hidden;
}

} // namespace pilloscope
