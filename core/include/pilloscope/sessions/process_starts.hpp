#pragma once
// Whether a session record's process still runs: its start time as ps prints it, or as the
// kernel keeps it on Linux.

#include "pilloscope/sessions/process_starts.hpp"
#include "pilloscope/sessions/sessions.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// Process id to the start text that `ps -o pid=,lstart=` prints with TZ=UTC.
using StartTable = std::map<std::int64_t, std::string>;

// One run of ps for all the ids (duplicates kept). Empty when ps cannot be started; the
// output of a failing ps is used as it is.
[[nodiscard]] StartTable read_start_table(const std::vector<std::int64_t>& pids);

// True when the table holds the record's pid and its procStart is empty, matches the ps text
// (white space runs counting as one space), or is the kernel's start tick count of that pid.
[[nodiscard]] bool process_matches(const SessionFile& record, const StartTable& table);

// The start time field (22nd, clock ticks since boot) of a /proc/<pid>/stat text, which is
// what the assistant records as procStart on Linux. The command name may hold spaces and
// parentheses, so fields are counted after the last ")". None when the text is cut short.
[[nodiscard]] std::optional<std::string> stat_start_ticks(std::string_view stat);

} // namespace pilloscope
