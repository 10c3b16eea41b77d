#pragma once
// Whether a session record's process still runs: its start time as ps prints it, or as the
// kernel keeps it on Linux.

#include "pilloscope/sessions.hpp"

#include <cstdint>
#include <map>
#include <string>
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

} // namespace pilloscope
