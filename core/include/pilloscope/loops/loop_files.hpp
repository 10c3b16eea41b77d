#pragma once
// The loop's files besides the log's lines: finding and reading .loop/nohup.out, the run key,
// .loop/summary.md and PROGRESS.md.

#include "pilloscope/loops/loop_log.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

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

// The last STATUS:, STEP:, NEXT: and NOTES: lines; the text may start with a fragment.
[[nodiscard]] SummaryBlock parse_summary(std::string_view text);
// Top-level "- [x] " / "- [X] " (done) and "- [ ] " (open) checklist lines.
[[nodiscard]] ProgressTally parse_progress(std::string_view text);
// The first hexadecimal "(HEAD ...)" commit of a step line of the current run.
[[nodiscard]] std::optional<std::string> run_start_head(std::string_view text);
// What parse_nohup (before dating) and run_start_head find in the lines fed so far, in order:
// a log that grew is read on from where the last reading stopped.
struct RunScan {
    std::vector<TimedLogLine> lines;
    bool run_started = false; // a run-start marker was seen
    std::optional<std::string> start_head;

    void add(std::string_view line);
    bool operator==(const RunScan&) const = default;
};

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

} // namespace pilloscope
