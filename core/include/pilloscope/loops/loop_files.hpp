#pragma once
// The loop's files besides the log's lines: finding and reading .loop/nohup.out, its current run
// key, .loop/summary.md and PROGRESS.md.

#include "pilloscope/loops/run_scan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// For tests: the memory-free reference of remembered_run_key. run_key of <folder>/.loop/nohup.out,
// decoded leniently as the loop reading decodes it (so a
// stray invalid byte changes neither the loop's pill nor its dismissal); "0 bytes" when the log
// is missing or not a regular file.
[[nodiscard]] std::string current_run_key(const std::filesystem::path& folder);

// The path of the log inside a project folder.
[[nodiscard]] std::filesystem::path nohup_path(const std::filesystem::path& folder);
// The log's text, decoded leniently (invalid sequences become U+FFFD); none when it is missing
// or not a regular file. Never blocks on a FIFO.
[[nodiscard]] std::optional<std::string> read_nohup(const std::filesystem::path& folder);

} // namespace pilloscope
