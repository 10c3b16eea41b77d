#pragma once
// Reading the assistant's session records from their folder.

#include "pilloscope/sessions.hpp"

#include <filesystem>
#include <vector>

namespace pilloscope {

// The readable "*.json" records of `folder` in listing order, without those with pid below 1
// and those started through the SDK ("sdk..." entry points).
[[nodiscard]] std::vector<SessionFile> read_session_records(const std::filesystem::path& folder);

} // namespace pilloscope
