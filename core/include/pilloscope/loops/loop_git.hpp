#pragma once
// What a loop's pill asks of git: unpushed commits, the checklist at the run's start, a fetch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

// Commits ahead of the upstream branch (`git rev-list --count @{u}..HEAD`); none without git, a
// repository or an upstream. Reused without starting git while nothing it depends on changed
// (see unpushed_cache.hpp).
[[nodiscard]] std::optional<std::uint32_t> unpushed(const std::filesystem::path& folder);
// Checked items of PROGRESS.md at commit `start_head` (hexadecimal digits), from git once per
// (folder, start head) for the life of the process. git's answer that there is none (no such
// commit or file) is kept too; a lookup where git could not start or was killed is not, and
// the next call asks again.
[[nodiscard]] std::optional<std::uint32_t> done_at_start(const std::filesystem::path& folder,
                                                         const std::string& start_head);
// A quiet fetch that never prompts; waits for git and ignores every outcome.
void git_fetch(std::string_view folder);

} // namespace pilloscope
