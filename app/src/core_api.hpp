#pragma once
// The monitoring core's entry points that the shell uses.
//
// Until the core library provides read_all, project_paths and git_fetch, they are declared
// here and defined by interim_core.cpp; both go once the core lands.

#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/config.hpp>
#include <pilloscope/status.hpp>

namespace pilloscope {

[[nodiscard]] std::vector<LoopStatus> read_all(const Config& config);
[[nodiscard]] std::vector<std::string> project_paths(const Config& config);
void git_fetch(std::string_view folder);

} // namespace pilloscope
