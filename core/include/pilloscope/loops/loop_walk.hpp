#pragma once
// The newest change in a project by a bounded walk of its folders.

#include <chrono>
#include <filesystem>
#include <optional>

namespace pilloscope {

// For tests and benchmarks: the memory-free reference, the walk behind latest_activity made
// every time.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point>
walk_latest_activity(const std::filesystem::path& folder);

} // namespace pilloscope
