#pragma once
// The install id sent with update checks: 32 hexadecimal digits in ~/.pilloscope/install-id,
// made once from the kernel's random source.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

// Exactly 32 characters, each 0-9, a-f or A-F.
[[nodiscard]] bool is_install_id(std::string_view text);

// HOME joined with ".pilloscope/install-id"; none when HOME is unset or not valid UTF-8.
[[nodiscard]] std::optional<std::filesystem::path> install_id_path();

// The id stored at `path` (white space trimmed, case kept), or else a new one of 32 lower-case
// digits written there as the file's whole content, its folders made first. None when no id
// could be stored: an unusable random source, a folder or file that cannot be written. Never
// fails otherwise; a file of the wrong form is replaced.
[[nodiscard]] std::optional<std::string> install_id_at(const std::filesystem::path& path);

// install_id_at(install_id_path()); none without HOME, and then no file is touched.
[[nodiscard]] std::optional<std::string> install_id();

} // namespace pilloscope
