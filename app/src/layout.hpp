#pragma once
// The HUD layout file ~/.pilloscope/layout.json.

#include <filesystem>

#include <nlohmann/json.hpp>

namespace pilloscope {

using LayoutJson = nlohmann::ordered_json;

// $HOME/.pilloscope/layout.json, or that relative path when HOME is unset or empty.
[[nodiscard]] std::filesystem::path layout_path();

// The stored layout object, unaltered; {"arrange":"right","pills":{}} when the file is
// missing, unreadable, not JSON (nesting deeper than 512 levels included) or not an object.
// Never writes.
[[nodiscard]] LayoutJson load_layout();

} // namespace pilloscope
