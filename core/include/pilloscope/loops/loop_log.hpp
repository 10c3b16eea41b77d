#pragma once
// The lines of the runner's log .loop/nohup.out, read into dated events.

#include "pilloscope/base/local_time.hpp"

#include <cstdint>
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
using LogLine = std::variant<Started, StepStart, StepEnd, Notice, Finished>;

// A recognised line before its date is known.
using TimedLogLine = std::pair<TimeOfDay, LogLine>;

struct LogEvent {
    LocalDateTime at;
    LogLine kind;
    bool operator==(const LogEvent&) const = default;
};

// Texts are split into lines at "\n"; a "\r" just before it is not part of the line. None of
// these functions fails: what they do not recognise is skipped.

// One log line "[HH:MM:SS] rest"; none for any other shape or an unrecognised rest.
[[nodiscard]] std::optional<TimedLogLine> parse_line(std::string_view line);
// The dated events of the current run (RunScan's lines: from the last Started on), in log
// order. Dates are found walking back from `now`: a time of day later than the next line's goes
// to the day before, so a run may span midnight or several days.
[[nodiscard]] std::vector<LogEvent> parse_nohup(std::string_view text, LocalDateTime now);
// The dating half of parse_nohup, for the undated lines of one run in log order.
[[nodiscard]] std::vector<LogEvent> date_lines(std::vector<TimedLogLine> lines, LocalDateTime now);
// A decimal number as the loop files and git write it: an optional "+", then only digits,
// within the unsigned 32-bit range.
[[nodiscard]] std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

} // namespace pilloscope
