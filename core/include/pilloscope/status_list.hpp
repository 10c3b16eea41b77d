/*
 * Declares the free functions the pill list is built from; each takes a Config and is marked
 * nodiscard, so a result cannot be dropped unseen, and discover alone is also given the moment to
 * judge against.
 */
#pragma once
// The ordered list of pills: watched loops first, then shown sessions.

#include "pilloscope/config.hpp"
#include "pilloscope/status.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

[[nodiscard]] std::vector<std::string> discover(const Config& config,
                                                std::chrono::system_clock::time_point now);
[[nodiscard]] std::vector<std::string> all_project_paths(const Config& config);
[[nodiscard]] std::vector<std::string> project_paths(const Config& config);
[[nodiscard]] std::vector<LoopStatus> read_all(const Config& config);
[[nodiscard]] std::optional<std::string> watched(const Config& config, std::string_view id);
[[nodiscard]] std::vector<std::string> dismissed_now(const Config& config);

} // namespace pilloscope
