#pragma once
// The check every per-pill operation starts with: the id must name a pill shown now.

#include <expected>
#include <string>
#include <string_view>

#include "app.hpp"

namespace pilloscope {

inline constexpr std::string_view not_watched = "not a watched loop or session";

// The item's folder (a loop's own path, a session's working folder), from a fresh
// configuration; not_watched for an ended, hidden or dismissed item or any other text.
[[nodiscard]] std::expected<std::string, std::string> watched_folder(const App& app,
                                                                     std::string_view id);
// The same against a configuration the caller has just loaded.
[[nodiscard]] std::expected<std::string, std::string>
watched_folder(const App& app, const Config& config, std::string_view id);

} // namespace pilloscope
