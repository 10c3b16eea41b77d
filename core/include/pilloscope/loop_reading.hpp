#pragma once
// Reads one loop project folder (its files, its newest change, git) into its pill.

#include "pilloscope/status.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pilloscope {

[[nodiscard]] LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes);
[[nodiscard]] std::optional<std::chrono::system_clock::time_point>
latest_activity(const std::filesystem::path& folder);
[[nodiscard]] std::optional<std::uint32_t> unpushed(const std::filesystem::path& folder);
// A quiet fetch that never prompts; waits for git and ignores every outcome.
void git_fetch(std::string_view folder);

} // namespace pilloscope
