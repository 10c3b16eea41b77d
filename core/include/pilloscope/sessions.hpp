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

[[nodiscard]] std::optional<SessionFile> parse_session_file(std::string_view text);
[[nodiscard]] std::vector<Live> live_sessions(const Config& config);
// "session:42" gives 42; none for anything else.
[[nodiscard]] std::optional<std::int64_t> session_pid(std::string_view id);

} // namespace pilloscope
