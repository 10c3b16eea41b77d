#pragma once
// The newest change in a project, remembered while inotify watches its folders.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace pilloscope {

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

// For tests of the memory behind latest_activity.
struct ActivityCacheCounters {
    std::uint64_t walks = 0; // whole walks latest_activity has made
    std::size_t watches = 0; // folders watched now
};
[[nodiscard]] ActivityCacheCounters activity_cache_counters();
// Lets the memory hold at most `limit` watches, as the kernel's per-user limit would; 0 refuses
// every watch, as a kernel without inotify would. Folders refused a watch before try again.
void limit_activity_watches(std::size_t limit);
// Drops the watches of folders not asked for within `idle`; latest_activity does this itself
// after forget_idle_after (idle_forgetting.hpp).
void forget_idle_activity(std::chrono::steady_clock::duration idle);

} // namespace pilloscope
