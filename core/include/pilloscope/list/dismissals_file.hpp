#pragma once
// The dismissal file ~/.pilloscope/dismissed.json: one JSON object from status id to a text, a
// loop's run key at the moment of dismissal or a session's dismissal time in milliseconds since
// the epoch. A missing, unreadable or malformed file reads as the empty map, so every pill shows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

} // namespace pilloscope
