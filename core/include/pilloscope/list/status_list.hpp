#pragma once
// The ordered list of pills: watched loops first, then shown sessions.
//
// Nothing here fails or keeps anything between calls: every call lists the scan roots, reads the
// dismissal map and the process table afresh. Unlistable roots, unreadable entries and children
// without a loop log are skipped; a configured folder that does not exist stays in the list and
// becomes an error pill.

#include "pilloscope/base/status.hpp"
#include "pilloscope/config/config.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// The project list without the loops dismissed for their current run.
[[nodiscard]] std::vector<std::string> project_paths(const Config& config);
[[nodiscard]] std::vector<std::string> project_paths(const Config& config,
                                                     std::chrono::system_clock::time_point now);

// One pill per watched project, in order, then one per shown session. Reads the time zone
// again first.
[[nodiscard]] std::vector<LoopStatus> read_all(const Config& config);

// The folder of the pill shown now with this id: a shown session's cwd, or the watched project
// path equal to `id` byte for byte. None for anything else.
[[nodiscard]] std::optional<std::string> watched(const Config& config, std::string_view id);

// The ids hidden by a dismissal right now: loops in project-list order, then sessions in the
// order of live_sessions. Runs ps only when the map holds a session key.
[[nodiscard]] std::vector<std::string> dismissed_now(const Config& config);
[[nodiscard]] std::vector<std::string> dismissed_now(const Config& config,
                                                     std::chrono::system_clock::time_point now);

} // namespace pilloscope
