#pragma once
// Turns what is known of one loop project into its pill: state, headline, steps, ETA, recap.

#include "pilloscope/base/local_time.hpp"
#include "pilloscope/base/status.hpp"
#include "pilloscope/loops/loop_files.hpp"
#include "pilloscope/loops/loop_log.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pilloscope {

struct LoopInputs {
    std::string path;
    std::string project;
    std::optional<std::uint32_t> unpushed;
    std::optional<std::uint32_t> done_at;
    std::string nohup;
    std::string summary;
    std::string progress;
    std::int64_t stall_minutes = 15;
    LocalDateTime now;
    std::optional<LocalDateTime> last_activity;
};

// What the analysis reads out of the three texts of the inputs.
struct ParsedTexts {
    std::vector<LogEvent> events; // parse_nohup of the log at the inputs' `now`
    SummaryBlock summary;
    ProgressTally tally;
};

// For tests and fuzzers: the reference from the three texts. A pure function of its inputs;
// never fails.
[[nodiscard]] LoopStatus analyze(const LoopInputs& inputs);
// The same with the texts already parsed (the inputs' texts are not looked at).
[[nodiscard]] LoopStatus analyze(const LoopInputs& inputs, ParsedTexts parsed);

// What a pill takes from its run alone: all but the parts of the clock (ages, idle minutes, the
// running step's time, the state and what follows from it) and the unpushed count. It depends on
// the parsed texts, the stall setting and the start count only, so a reading of unchanged files
// reuses it, and the records made from it share its finished steps.
struct LoopRun;
[[nodiscard]] std::shared_ptr<const LoopRun> analyze_run(const LoopInputs& inputs,
                                                         ParsedTexts parsed);
// The pill of `run` at the inputs' `now`, last activity and unpushed count: what analyze gives
// for the same inputs.
[[nodiscard]] LoopStatus analyze(const LoopInputs& inputs, const LoopRun& run);

} // namespace pilloscope
