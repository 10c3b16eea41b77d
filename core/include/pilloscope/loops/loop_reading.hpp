#pragma once
// Reads one loop project folder (its files, its newest change, git) into its pill.

#include "pilloscope/base/local_time.hpp"
#include "pilloscope/base/status.hpp"

#include <cstdint>
#include <filesystem>

namespace pilloscope {

// The pill of one project folder. Never fails: a missing log gives the "No loop found" record
// (and runs no git); every other missing file, git failure or unreadable entry becomes an empty
// or null field. The log is decoded leniently, so a stray invalid byte keeps the loop visible.
// Its memories (the loop files, the activity walk, the unpushed count, the run's analysis) give
// what a reading without them gives for the folder as it is when they look, with one exception:
// the checklist count at the run's start commit is looked up once per (folder, start head) for
// the life of the process, also when git failed to show it.
[[nodiscard]] LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes);
// The same with the current local time given.
[[nodiscard]] LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes,
                                   LocalDateTime now);
} // namespace pilloscope
