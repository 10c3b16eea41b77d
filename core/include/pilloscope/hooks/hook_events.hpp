#pragma once
// The latest hook event of one session, as the hook commands leave it in
// ~/.pilloscope/hooks/<pid>.json.

#include <cstdint>
#include <filesystem>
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

// <home>/.pilloscope/hooks, where the hook commands leave their files.
[[nodiscard]] std::filesystem::path hook_folder();

// One JSON value (object with exact keys, unknown ones skipped; or an array of the five fields
// in order). None for invalid JSON, a repeated key, a value that is not a string (null too),
// or a sixth array element. Absent fields are empty.
[[nodiscard]] std::optional<HookEvent> parse_hook_event(std::string_view text);

// <hook_folder>/<pid>.json. None when it is missing, unreadable, not UTF-8 or malformed, or
// when its session_id and `session_id` are both non-empty and differ.
[[nodiscard]] std::optional<Hook> read_hook(std::int64_t pid, std::string_view session_id);

} // namespace pilloscope
