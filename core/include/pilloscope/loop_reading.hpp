#pragma once
// Reads one loop project folder (its files, its newest change, git) into its pill.

#include "pilloscope/local_time.hpp"
#include "pilloscope/status.hpp"

#include <chrono>
#include <cstddef>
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
// The answer is remembered per folder text while inotify watches every folder the walk lists, so
// an unchanged tree is not walked again and a changed file costs one stat; without watches (no
// inotify, half the user's inotify watch limit in use, a network or FUSE file system, a tree at
// the entry limit) every call walks. Writes through memory maps and changes made through a hard
// link outside the tree raise no event and may go unseen until the tree is next walked whole.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point>
latest_activity(const std::filesystem::path& folder);
// The same walk every time, without the memory.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point>
walk_latest_activity(const std::filesystem::path& folder);

// For tests of the memory behind latest_activity.
struct ActivityCacheCounters {
    std::uint64_t walks = 0; // whole walks latest_activity has made
    std::size_t watches = 0; // folders watched now
};
[[nodiscard]] ActivityCacheCounters activity_cache_counters();
// Lets the memory hold at most `limit` watches, as the kernel's per-user limit would; 0 refuses
// every watch, as a kernel without inotify would. Folders refused a watch before try again.
void limit_activity_watches(std::size_t limit);
// Drops the watches of folders not asked for within `idle`; latest_activity does this itself for
// folders not asked for in ten minutes.
void forget_idle_activity(std::chrono::steady_clock::duration idle);
// Commits ahead of the upstream branch; none without git, a repository or an upstream.
[[nodiscard]] std::optional<std::uint32_t> unpushed(const std::filesystem::path& folder);
// Checked items of PROGRESS.md at commit `start_head` (hexadecimal digits), from git once per
// (folder, start head) for the life of the process; a failed lookup is remembered as none too.
[[nodiscard]] std::optional<std::uint32_t> done_at_start(const std::filesystem::path& folder,
                                                         const std::string& start_head);
// A quiet fetch that never prompts; waits for git and ignores every outcome.
void git_fetch(std::string_view folder);

} // namespace pilloscope
