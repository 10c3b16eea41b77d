#pragma once
// The HUD layout file ~/.pilloscope/layout.json: where it is, a forgiving reader and a writer
// that never leaves a half-written file behind; and the reader of the older window.json.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pilloscope {

using LayoutJson = nlohmann::ordered_json;

// home()/.pilloscope/layout.json; relative to the working folder when HOME is unset.
[[nodiscard]] std::filesystem::path layout_path();

// {"arrange": "right", "pills": {}}, in that key order.
[[nodiscard]] LayoutJson default_layout();

// The stored layout object, unaltered. The default when the file is missing, not a regular
// file, larger than state_file_limit (also one that grows past it while it is read), not UTF-8,
// not one JSON value (nesting deeper than 512 levels included), or not an object. Never writes.
[[nodiscard]] LayoutJson load_layout();

// home()/.pilloscope/window.json, the older file that seeds a first layout.
[[nodiscard]] std::filesystem::path window_json_path();

// Any one JSON value that window.json holds, through the same guards as every other reader
// (nesting, NUL bytes, UTF-8, state_file_limit); nothing when the file is missing or fails
// one of them. Never writes.
[[nodiscard]] std::optional<LayoutJson> read_window_json();

// The layout as the file holds it: two-space indent, keys in the object's order, numbers as
// they came, no final line end. Invalid UTF-8 in texts becomes U+FFFD.
[[nodiscard]] std::string layout_text(const LayoutJson& layout);

// Replaces the file's contents through a temporary file in the same folder and a rename, at
// the target of a symbolic link when the path is one. The folder is not created. A failure
// says why and leaves the old file as it was.
[[nodiscard]] std::expected<void, std::string> write_layout(const LayoutJson& layout);

} // namespace pilloscope
