#pragma once
// Reading the assistant's session records from their folder.

#include "pilloscope/sessions/session_records.hpp"
#include "pilloscope/sessions/sessions.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace pilloscope {

// One session record: a single JSON value, an object (exact keys, unknown ones skipped, a
// repeated key fails) or an array of the ten fields in order. Texts must be strings (not
// null); pid a 64-bit integer; statusUpdatedAt and startedAt an integer or null.
[[nodiscard]] std::optional<SessionFile> parse_session_file(std::string_view text);

// The readable "*.json" records of `folder` in listing order, without those with pid below 1
// and those started through the SDK ("sdk..." entry points).
[[nodiscard]] std::vector<SessionFile> read_session_records(const std::filesystem::path& folder);

} // namespace pilloscope
