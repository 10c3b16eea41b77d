#pragma once
// The assistant's live interactive sessions, from ~/.claude/sessions and the process table.

#include "pilloscope/config.hpp"
#include "pilloscope/hook_events.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

struct SessionFile {
    std::int64_t pid = 0;
    std::string session_id; // "sessionId"
    std::string cwd;
    std::string kind;
    std::string entrypoint;
    std::string name;
    std::string status;
    std::optional<std::int64_t> status_updated_at; // "statusUpdatedAt"
    std::optional<std::int64_t> started_at;        // "startedAt"
    std::string proc_start;                        // "procStart"
    bool operator==(const SessionFile&) const = default;
};

struct Live {
    SessionFile session;
    std::optional<Hook> hook;
    bool operator==(const Live&) const = default;
};

// One session record: a single JSON value, an object (exact keys, unknown ones skipped, a
// repeated key fails) or an array of the ten fields in order. Texts must be strings (not
// null); pid a 64-bit integer; statusUpdatedAt and startedAt an integer or null.
[[nodiscard]] std::optional<SessionFile> parse_session_file(std::string_view text);

// The records under <home>/.claude/sessions whose process runs with the recorded start time,
// ordered by (startedAt, pid), each with its hook event. Removes the hook files of processes
// that are not among them once they are more than a minute old. Empty, touching nothing, when
// config.sessions is false. Unreadable records, a missing folder or a failing ps drop items.
[[nodiscard]] std::vector<Live> live_sessions(const Config& config);
[[nodiscard]] std::vector<Live> live_sessions(const Config& config, std::int64_t now_ms);

// "session:42" gives 42 ("+42" and "-3" are read as numbers too); none for anything else.
[[nodiscard]] std::optional<std::int64_t> session_pid(std::string_view id);

// The start time field (22nd, clock ticks since boot) of a /proc/<pid>/stat text, which is
// what the assistant records as procStart on Linux. The command name may hold spaces and
// parentheses, so fields are counted after the last ")". None when the text is cut short.
[[nodiscard]] std::optional<std::string> stat_start_ticks(std::string_view stat);

} // namespace pilloscope
