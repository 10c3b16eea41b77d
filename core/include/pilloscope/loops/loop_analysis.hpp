#pragma once
// Turns what is known of one loop project into its pill: state, headline, steps, ETA, recap.

#include "pilloscope/base/local_time.hpp"
#include "pilloscope/base/status.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pilloscope {

struct Inputs {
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

// A pure function of its inputs; never fails.
[[nodiscard]] LoopStatus analyze(const Inputs& inputs);

} // namespace pilloscope
