#pragma once
// The loop's own files: the runner's log .loop/nohup.out, .loop/summary.md and PROGRESS.md.

#include "pilloscope/local_time.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pilloscope {

struct Started {
    TimeOfDay until;
    std::uint32_t max_steps = 0; // 0: no limit given
    bool operator==(const Started&) const = default;
};
struct StepStart {
    std::uint32_t n = 0;
    bool operator==(const StepStart&) const = default;
};
struct StepEnd {
    std::string status;
    std::uint32_t n = 0;
    std::int32_t code = 0;
    std::uint32_t commits = 0;
    bool operator==(const StepEnd&) const = default;
};
struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
};
struct Finished {
    bool operator==(const Finished&) const = default;
};

// One recognised line of the log.
using Kind = std::variant<Started, StepStart, StepEnd, Notice, Finished>;

struct LogEvent {
    LocalDateTime at;
    Kind kind;
    bool operator==(const LogEvent&) const = default;
};

struct SummaryBlock {
    std::string status;
    std::string step;
    std::string next;
    std::string notes;
    bool operator==(const SummaryBlock&) const = default;
};

struct ProgressTally {
    std::uint32_t done = 0;
    std::uint32_t open = 0;
    std::optional<std::string> next_task;
    bool operator==(const ProgressTally&) const = default;
};

[[nodiscard]] std::optional<std::pair<TimeOfDay, Kind>> parse_line(std::string_view line);
// The dated events of the current run (from the last run-start line on), in log order.
[[nodiscard]] std::vector<LogEvent> parse_nohup(std::string_view text, LocalDateTime now);
[[nodiscard]] SummaryBlock parse_summary(std::string_view text);
[[nodiscard]] ProgressTally parse_progress(std::string_view text);
[[nodiscard]] std::optional<std::string> run_start_head(std::string_view text);
[[nodiscard]] std::string run_key(std::string_view text);
[[nodiscard]] std::string current_run_key(const std::filesystem::path& folder);

} // namespace pilloscope
