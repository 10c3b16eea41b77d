#pragma once
// Dismissing pills and restoring them, and the sessions that are shown.

#include "pilloscope/config/config.hpp"
#include "pilloscope/list/dismissals_file.hpp"
#include "pilloscope/sessions/sessions.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// Prunes entries that can no longer matter, records `id` and replaces the file through a
// temporary file and a rename. Dismissals from several threads at once never lose one another.
// The error text says why the file could not be written; the map on disk is then unchanged.
[[nodiscard]] std::expected<void, std::string> dismiss(std::string_view id);
[[nodiscard]] std::expected<void, std::string> dismiss(std::string_view id, std::int64_t now_ms);
// Deletes the file; a missing file is not an error. The error says why it could not be
// deleted; the file then stays as it was.
[[nodiscard]] std::expected<void, std::string> restore_dismissed();

// The map holds `path` with its folder's current run key.
[[nodiscard]] bool loop_dismissed(const DismissalMap& map, const std::string& path);
[[nodiscard]] bool session_dismissed(const Live& live, const DismissalMap& map);
// An idle session whose status changed more than max(idle_hours, 0) hours before `now_ms`.
[[nodiscard]] bool idle_expired(const Live& live, const Config& config, std::int64_t now_ms);
// The live sessions without those hidden by the idle cut-off or a dismissal, in order.
[[nodiscard]] std::vector<Live> shown_sessions(const Config& config);
[[nodiscard]] std::vector<Live> shown_sessions(const Config& config, std::int64_t now_ms);

} // namespace pilloscope
