#pragma once
// Dismissed pills, in ~/.pilloscope/dismissed.json, and the sessions that are shown.
//
// The file is one JSON object from status id to a text: a loop's run key at the moment of
// dismissal, or a session's dismissal time in milliseconds since the epoch. A missing,
// unreadable or malformed file reads as the empty map, so every pill shows.

#include "pilloscope/config.hpp"
#include "pilloscope/sessions.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

using DismissalMap = std::map<std::string, std::string>;

// dismissed.json beside config.json.
[[nodiscard]] std::filesystem::path dismissed_path();
// One JSON object whose values are all strings (a repeated key keeps its later value); none
// for anything else, invalid UTF-8 included.
[[nodiscard]] std::optional<DismissalMap> parse_dismissed(std::string_view text);
// The pretty two-space form, without a final newline.
[[nodiscard]] std::string dismissed_to_json(const DismissalMap& map);
[[nodiscard]] DismissalMap load_dismissed();

// A session entry's value as a time: an optional "+" or "-", then ASCII digits only, within
// the signed 64-bit range. None for anything else, so such an entry never hides a session.
[[nodiscard]] std::optional<std::int64_t> parse_dismissal_time(std::string_view value);

// Prunes entries that can no longer matter, records `id` and replaces the file through a
// temporary file and a rename. Dismissals from several threads at once never lose one another.
// The error text says why the file could not be written; the map on disk is then unchanged.
[[nodiscard]] std::expected<void, std::string> dismiss(std::string_view id);
[[nodiscard]] std::expected<void, std::string> dismiss(std::string_view id, std::int64_t now_ms);
// Deletes the file; a missing file is not an error.
void restore_dismissed();

// The map holds `path` with its folder's current run key.
[[nodiscard]] bool loop_dismissed(const DismissalMap& map, const std::string& path);
[[nodiscard]] bool session_dismissed(const Live& live, const DismissalMap& map);
// An idle session whose status changed more than max(idle_hours, 0) hours before `now_ms`.
[[nodiscard]] bool idle_expired(const Live& live, const Config& config, std::int64_t now_ms);
// The live sessions without those hidden by the idle cut-off or a dismissal, in order.
[[nodiscard]] std::vector<Live> shown_sessions(const Config& config);
[[nodiscard]] std::vector<Live> shown_sessions(const Config& config, std::int64_t now_ms);

} // namespace pilloscope
