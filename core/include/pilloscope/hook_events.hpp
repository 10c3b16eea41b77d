#pragma once
// The latest hook event of one session, as the hook commands leave it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

struct HookEvent {
    std::string session_id;
    std::string hook_event_name;
    std::string notification_type;
    std::string message;
    std::string transcript_path;
    bool operator==(const HookEvent&) const = default;
};

struct Hook {
    HookEvent event;
    std::int64_t hook_at = 0; // modification time of the file, ms since the epoch; 0 unknown
    bool operator==(const Hook&) const = default;
};

[[nodiscard]] std::optional<HookEvent> parse_hook_event(std::string_view text);
// ~/.pilloscope/hooks/<pid>.json; none when unreadable or when it names another session.
[[nodiscard]] std::optional<Hook> read_hook(std::int64_t pid, std::string_view session_id);

} // namespace pilloscope
