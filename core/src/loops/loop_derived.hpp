#pragma once
// The values the loop analysis derives from one project's inputs before it decides anything.

#include "pilloscope/loops/loop_analysis.hpp"
#include "pilloscope/loops/loop_files.hpp"
#include "pilloscope/loops/loop_log.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pilloscope {

// The parts up to `working_on` do not depend on the clock (the events are dated already); the
// rest is worked out again for each reading by add_clock.
struct Derived {
    std::shared_ptr<const std::vector<LogEvent>> events; // never empty once derived
    ProgressTally tally;
    SummaryBlock summary;
    std::size_t timed_steps = 0;         // finished steps with a known start
    std::optional<std::int64_t> average; // minutes
    std::optional<std::uint32_t> max_steps;
    std::optional<std::uint32_t> step;
    std::optional<std::string> stop_reason;
    bool blocked = false;
    bool finished_by_status = false;
    std::int64_t threshold = 0;
    std::string working_on;
    // Of the clock:
    std::int64_t quiet = 0;
    std::optional<std::int64_t> step_elapsed;
    bool running_long = false;

    [[nodiscard]] const LogEvent& last() const { return events->back(); }
    template <typename T> [[nodiscard]] bool last_is() const {
        return std::holds_alternative<T>(last().kind);
    }
};

struct LoopRun {
    std::optional<Derived> derived; // none for a log without an event of the current run
    ProgressTally tally;
    std::shared_ptr<const std::vector<StepInfo>> finished; // every step but the running one
    std::optional<StepInfo> running;                       // its time is the clock's
    std::optional<Recap> recap;                            // for a run that has ended
};

// Whole minutes, truncated towards zero; 0 when `to` lies before `from`.
[[nodiscard]] std::int64_t minutes_between(LocalDateTime from, LocalDateTime to);
[[nodiscard]] std::int64_t seconds_between(LocalDateTime from, LocalDateTime to);

// None when the log holds no event of the current run. The parts of the clock are left unset.
[[nodiscard]] std::optional<Derived> derive(const LoopInputs& inputs, ParsedTexts parsed);
// Sets the parts of the clock for the inputs' `now` and last activity.
void add_clock(Derived& d, const LoopInputs& inputs);

} // namespace pilloscope
