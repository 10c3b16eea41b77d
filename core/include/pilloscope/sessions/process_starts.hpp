#pragma once
// Whether a session record's process still runs: its start time as the kernel keeps it on Linux
// (read from /proc), or as ps prints it.

#include "pilloscope/sessions/sessions.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// What is known of one running process.
struct ProcessStart {
    std::optional<std::string> ticks;  // field 22 of /proc/<pid>/stat; none when not read
    std::optional<std::string> lstart; // what `ps -o pid=,lstart=` prints with TZ=UTC; none when
                                       // ps was not asked
    bool operator==(const ProcessStart&) const = default;
};

// Process id to what is known of it; a process that is not running has no entry.
using StartTable = std::map<std::int64_t, ProcessStart>;

// The kernel never hands out a larger process id (PID_MAX_LIMIT on 64-bit Linux).
inline constexpr std::int64_t max_process_id = 4'194'304;

// The entries the records need, for their pids within 1..max_process_id (an id outside that
// range costs only its own record). Where /proc can be read, each process (a thread group
// leader, as ps lists them) comes from /proc/<pid>/stat, and ps runs once only for the records
// whose procStart is ps's lstart text; without /proc, ps runs once for all. Nothing runs when no
// id is left; a ps that cannot be started adds nothing, the output of a failing one counts.
[[nodiscard]] StartTable read_start_table(const std::vector<SessionFile>& records);

// True when the table holds the record's pid and its procStart is empty, matches the ps text
// (white space runs counting as one space), or is the kernel's start tick count of that pid.
[[nodiscard]] bool process_matches(const SessionFile& record, const StartTable& table);

// The start time field (22nd, clock ticks since boot) of a /proc/<pid>/stat text, which is
// what the assistant records as procStart on Linux. The command name may hold spaces and
// parentheses, so fields are counted after the last ")". None when the text is cut short.
[[nodiscard]] std::optional<std::string> stat_start_ticks(std::string_view stat);

} // namespace pilloscope
