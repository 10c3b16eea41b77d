#pragma once
// The memory behind unpushed(): a folder's count is reused while stat shows that nothing it
// depends on has changed, so an unchanged repository costs no program start.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pilloscope {

// The two git calls the memory is built from.
struct UnpushedGit {
    struct Output {
        bool succeeded = false; // exited with status 0
        std::string out;
    };
    // git rev-parse with the layout arguments; none when git could not be started.
    std::function<std::optional<Output>()> layout;
    // The count itself, as unpushed() documents it.
    std::function<std::optional<std::uint32_t>()> count;
};

// The count for `folder`: the remembered one when the folder's signature (stat facts of how git
// finds the repository, HEAD, the configuration files, the branch's and upstream's refs,
// packed-refs, shallow, grafts and replace refs) is what it was when that count was made and was
// settled then (every time in it older than the margin); otherwise `git.count()`, remembered
// under a signature taken before it ran. A folder no repository holds remembers its none the same
// way; a repository that cannot be signed (reference tables, symbolic refs, unreadable
// configuration, environment variables that point git elsewhere) is counted on every call. A
// folder not asked for within forget_idle_after (idle_forgetting.hpp) is forgotten. A count git
// failed to give is not kept: the next call asks again. The mutex is never held while git runs;
// two callers may both count, and either result may stay.
[[nodiscard]] std::optional<std::uint32_t> remembered_unpushed(const std::filesystem::path& folder,
                                                               const UnpushedGit& git);

// For tests of the memory.
struct UnpushedCacheCounters {
    std::uint64_t reused = 0;  // answers given without git
    std::uint64_t counted = 0; // answers that ran the count
    std::size_t folders = 0;   // folders remembered now
};
[[nodiscard]] UnpushedCacheCounters unpushed_cache_counters();
// Forgets the folders not asked for within `idle`, as remembered_unpushed does itself after
// forget_idle_after.
void forget_idle_unpushed(std::chrono::steady_clock::duration idle);
// How much older than the moment of signing every file time must be before a signature is
// trusted; default_settle_margin (folder_memory.hpp) unless a test sets it.
void set_unpushed_settle_margin(std::chrono::nanoseconds margin);

} // namespace pilloscope
