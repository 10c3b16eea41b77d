#pragma once
// Which project folders are watched: the configured ones and those found under the scan roots.

#include "pilloscope/config/config.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// HOME as the scan roots see it: the empty text when unset or not valid UTF-8.
[[nodiscard]] std::string scan_home();

// A scan entry with a leading "~" replaced by `home` ("~/x" -> home + "/x", "~u/x" -> home +
// "u/x"); any other entry as written.
[[nodiscard]] std::string scan_root(std::string_view entry, std::string_view home);

// Direct children of the scan roots whose .loop/nohup.out changed within recent_hours of `now`
// (or lies in the future), sorted by their lower-cased path, neighbouring duplicates removed.
// Paths that are not valid UTF-8 are repaired with U+FFFD.
[[nodiscard]] std::vector<std::string> discover(const Config& config,
                                                std::chrono::system_clock::time_point now);

// The configured projects (trailing "/" removed, duplicates kept), then the discovered folders
// not already listed.
[[nodiscard]] std::vector<std::string> all_project_paths(const Config& config);
[[nodiscard]] std::vector<std::string> all_project_paths(const Config& config,
                                                         std::chrono::system_clock::time_point now);

} // namespace pilloscope
