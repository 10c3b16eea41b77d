/*
 * Reads the JSON file a hook leaves for a process in ~/.pilloscope/hooks and turns it into a
 * HookEvent together with the file's modification time.
 */
#include "pilloscope/hooks/hook_events.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/json_reader.hpp"

#include <fmt/format.h>

namespace pilloscope {

std::filesystem::path hook_folder() {
    return home() / ".pilloscope" / "hooks";
}

// Returns nothing when the text isn't JSON or when any of the five fields can't be read into its
// member.
std::optional<HookEvent> parse_hook_event(std::string_view text) {
    const auto value = parse_json(text);
    if (!value) {
        return std::nullopt;
    }
    const auto fields = record_fields(*value, {"session_id", "hook_event_name", "notification_type",
                                               "message", "transcript_path"});
    if (!fields) {
        return std::nullopt;
    }
    HookEvent event;
    const auto& f = *fields;
    if (!read_field(f[0], event.session_id) || !read_field(f[1], event.hook_event_name) ||
        !read_field(f[2], event.notification_type) || !read_field(f[3], event.message) ||
        !read_field(f[4], event.transcript_path)) {
        return std::nullopt;
    }
    return event;
}

std::optional<Hook> read_hook(std::int64_t pid, std::string_view session_id) {
    // The name <pid>.json matches the $PPID.json file that hook_command's commands write.
    const auto path = hook_folder() / fmt::format("{}.json", pid);
    const auto text = read_utf8_file(path);
    if (!text) {
        return std::nullopt;
    }
    auto event = parse_hook_event(*text);
    if (!event) {
        return std::nullopt;
    }
    // The file is rejected only when both session ids are non-empty and differ; an empty id on
    // either side matches.
    if (!event->session_id.empty() && !session_id.empty() && event->session_id != session_id) {
        return std::nullopt;
    }
    // If the modification time can't be read, it is given as 0.
    return Hook{std::move(*event), mtime_ms(path).value_or(0)};
}

} // namespace pilloscope
