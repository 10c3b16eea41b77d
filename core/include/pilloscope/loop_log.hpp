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

// Texts are split into lines at "\n"; a "\r" just before it is not part of the line. None of
// these functions fails: what they do not recognise is skipped.

// One log line "[HH:MM:SS] rest"; none for any other shape or an unrecognised rest.
[[nodiscard]] std::optional<std::pair<TimeOfDay, Kind>> parse_line(std::string_view line);
// The dated events of the current run (from the last run-start line on), in log order. Dates
// are found walking back from `now`: a time of day later than the next line's goes to the day
// before, so a run may span midnight or several days.
[[nodiscard]] std::vector<LogEvent> parse_nohup(std::string_view text, LocalDateTime now);
// The last STATUS:, STEP:, NEXT: and NOTES: lines; the text may start with a fragment.
[[nodiscard]] SummaryBlock parse_summary(std::string_view text);
// Top-level "- [x] " / "- [X] " (done) and "- [ ] " (open) checklist lines.
[[nodiscard]] ProgressTally parse_progress(std::string_view text);
// The first hexadecimal "(HEAD ...)" commit of a step line of the current run.
[[nodiscard]] std::optional<std::string> run_start_head(std::string_view text);
// "<trimmed run-start line>|<start head>", or "<n> bytes" for a log without a run-start line.
[[nodiscard]] std::string run_key(std::string_view text);
// run_key of <folder>/.loop/nohup.out, decoded leniently as the loop reading decodes it (so a
// stray invalid byte changes neither the loop's pill nor its dismissal); "0 bytes" when the log
// is missing or not a regular file.
[[nodiscard]] std::string current_run_key(const std::filesystem::path& folder);

// The path of the log inside a project folder.
[[nodiscard]] std::filesystem::path nohup_path(const std::filesystem::path& folder);
// The log's text, decoded leniently (invalid sequences become U+FFFD); none when it is missing
// or not a regular file. Never blocks on a FIFO.
[[nodiscard]] std::optional<std::string> read_nohup(const std::filesystem::path& folder);

// A decimal number as the loop files and git write it: an optional "+", then only digits,
// within the unsigned 32-bit range.
[[nodiscard]] std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

} // namespace pilloscope
