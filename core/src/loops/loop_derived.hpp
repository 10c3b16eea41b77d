#pragma once
// The values the loop analysis derives from one project's inputs before it decides anything.

#include "pilloscope/loops/loop_analysis.hpp"
#include "pilloscope/loops/loop_files.hpp"
#include "pilloscope/loops/loop_log.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pilloscope {

struct Derived {
    std::vector<LogEvent> events; // never empty once derived
    ProgressTally tally;
    SummaryBlock summary;
    std::vector<std::int64_t> durations; // seconds, one per finished step with a known start
    std::optional<std::int64_t> average; // minutes
    std::optional<std::uint32_t> max_steps;
    std::optional<std::uint32_t> step;
    std::optional<std::string> stop_reason;
    bool blocked = false;
    bool finished_by_status = false;
    std::int64_t quiet = 0;
    std::optional<std::int64_t> step_elapsed;
    std::int64_t threshold = 0;
    bool running_long = false;
    std::string working_on;

    [[nodiscard]] const LogEvent& last() const { return events.back(); }
    template <typename T> [[nodiscard]] bool last_is() const {
        return std::holds_alternative<T>(last().kind);
    }
};

// Whole minutes, truncated towards zero; 0 when `to` lies before `from`.
[[nodiscard]] std::int64_t minutes_between(LocalDateTime from, LocalDateTime to);
[[nodiscard]] std::int64_t seconds_between(LocalDateTime from, LocalDateTime to);

// None when the log holds no event of the current run.
[[nodiscard]] std::optional<Derived> derive(const LoopInputs& inputs, ParsedTexts parsed);

} // namespace pilloscope
