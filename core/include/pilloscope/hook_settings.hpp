#pragma once
// Adds the program's hooks to the assistant's ~/.claude/settings.json and removes them again,
// keeping the user's keys, their order and the file's permission bits.

#include "pilloscope/json_reader.hpp"

#include <expected>
#include <string>

namespace pilloscope {

[[nodiscard]] std::expected<Json, std::string> read_settings();
[[nodiscard]] bool has_hooks(const Json& settings);
[[nodiscard]] bool hooks_installed();
void remove_hooks(Json& settings);
void add_hooks(Json& settings);
[[nodiscard]] std::expected<void, std::string> set_hooks(bool on);

} // namespace pilloscope
