#pragma once
// The user configuration in ~/.pilloscope/config.json.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pilloscope {

struct Config {
    std::vector<std::string> projects;
    std::vector<std::string> scan;
    std::int64_t recent_hours = 24;
    std::int64_t stall_minutes = 15;
    std::string editor;
    bool sessions = true;
    std::int64_t idle_hours = 12;

    bool operator==(const Config&) const = default;
};

[[nodiscard]] std::vector<std::string> default_scan();
[[nodiscard]] std::string default_editor();
[[nodiscard]] Config default_config();

// $HOME/.pilloscope/config.json; "." stands for HOME when it is unset or not UTF-8.
[[nodiscard]] std::filesystem::path config_path();

// Never fails: a missing file is created with the defaults; an unreadable or invalid file
// (also one larger than state_file_limit) gives the defaults and is left untouched so the user
// can mend it; a readable file that lacks one of "scan", "recent_hours", "editor", "sessions",
// "idle_hours" is rewritten with the defaults filled in, under the lock that saves take, so a
// save made meanwhile is never overwritten. A link is written through to its target.
[[nodiscard]] Config load_config();

// Writes the pretty form over config_path(). Does not create the folder. A file that is there
// but unreadable (as load_config judges it) is never written over: the error names it and asks
// for it to be mended, and it stays byte for byte. The file is
// replaced through a temporary file and a rename, so a failed write never loses it.
[[nodiscard]] std::expected<void, std::string> save_config(const Config& config);

// Applies `change` to the configuration as the file holds it at this moment (the defaults when
// it is missing) and writes the result as save_config does, reading and writing under the
// lock that every write takes, so that values the caller did not change are those of the file
// it replaces, never ones read earlier. A file that is there but unreadable is refused as
// save_config refuses it, and `change` is not called. `change` runs under that lock, so it
// must not load or save the configuration itself.
[[nodiscard]] std::expected<void, std::string>
change_config(const std::function<void(Config&)>& change);

// The pretty JSON text of a Config, as written to the file.
[[nodiscard]] std::string config_to_pretty_json(const Config& config);

} // namespace pilloscope
