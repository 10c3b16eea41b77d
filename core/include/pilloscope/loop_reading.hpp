#pragma once
// Reads one loop project folder (its files, its newest change, git) into its pill.

#include "pilloscope/local_time.hpp"
#include "pilloscope/status.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

// The pill of one project folder. Never fails: a missing log gives the "No loop found" record
// (and runs no git); every other missing file, git failure or unreadable entry becomes an empty
// or null field. The log is decoded leniently, so a stray invalid byte keeps the loop visible.
// The checklist count at the run's start commit is looked up once per (folder, start head) for
// the life of the process.
[[nodiscard]] LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes);
// The same with the current local time given.
[[nodiscard]] LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes,
                                   LocalDateTime now);
// The newest modification time of a non-folder entry under `folder` (links not followed),
// down to depth 6, skipping .git, .next, .turbo, target, .cache and node_modules, and giving up
// after 300,000 entries with what it found so far. None when no time was read.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point>
latest_activity(const std::filesystem::path& folder);
// Commits ahead of the upstream branch; none without git, a repository or an upstream.
[[nodiscard]] std::optional<std::uint32_t> unpushed(const std::filesystem::path& folder);
// Checked items of PROGRESS.md at commit `start_head` (hexadecimal digits), from git once per
// (folder, start head) for the life of the process; a failed lookup is remembered as none too.
[[nodiscard]] std::optional<std::uint32_t> done_at_start(const std::filesystem::path& folder,
                                                         const std::string& start_head);
// A quiet fetch that never prompts; waits for git and ignores every outcome.
void git_fetch(std::string_view folder);

} // namespace pilloscope
