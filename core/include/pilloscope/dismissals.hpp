#pragma once
// Dismissed pills, in ~/.pilloscope/dismissed.json, and the sessions that are shown.

#include "pilloscope/config.hpp"
#include "pilloscope/sessions.hpp"

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

using DismissalMap = std::map<std::string, std::string>;

[[nodiscard]] DismissalMap load_dismissed();
// Prunes entries that can no longer matter, records `id` and writes the file.
[[nodiscard]] std::expected<void, std::string> dismiss(std::string_view id);
void restore_dismissed();
[[nodiscard]] bool loop_dismissed(const DismissalMap& map, const std::string& path);
[[nodiscard]] bool session_dismissed(const Live& live, const DismissalMap& map);
[[nodiscard]] bool idle_expired(const Live& live, const Config& config, std::int64_t now_ms);
[[nodiscard]] std::vector<Live> shown_sessions(const Config& config);

} // namespace pilloscope
