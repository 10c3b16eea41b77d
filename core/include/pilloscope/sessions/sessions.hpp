#pragma once
// The assistant's live interactive sessions, from ~/.claude/sessions and the process table.

#include "pilloscope/config/config.hpp"
#include "pilloscope/hooks/hook_events.hpp"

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

// The records under <home>/.claude/sessions whose process runs with the recorded start time,
// ordered by (startedAt, pid), each with its hook event. Removes the hook files of processes
// that are not among them once they are more than a minute old. Empty, touching nothing, when
// config.sessions is false. Unreadable records, a missing folder or a failing ps drop items.
[[nodiscard]] std::vector<Live> live_sessions(const Config& config);
[[nodiscard]] std::vector<Live> live_sessions(const Config& config, std::int64_t now_ms);

// "session:42" gives 42 ("+42" and "-3" are read as numbers too); none for anything else.
[[nodiscard]] std::optional<std::int64_t> session_pid(std::string_view id);

} // namespace pilloscope
