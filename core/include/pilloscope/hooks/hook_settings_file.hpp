#pragma once
// The assistant's settings file ~/.claude/settings.json: reading it and turning the hooks on or
// off.

#include "pilloscope/base/json_reader.hpp"

#include <expected>
#include <string>

namespace pilloscope {

// The settings file as a JSON value. A missing file, or one holding only white space, is an
// empty object. Any other read failure (a folder, invalid UTF-8, ...) gives the system's
// description; text that is not one JSON value gives "~/.claude/settings.json isn't valid JSON
// (<reason>), so it was left alone". Any JSON value is returned, object or not. Numbers are read
// as parse_settings reads them.
[[nodiscard]] std::expected<Json, std::string> read_settings();

// True when the settings file reads and holds one of the program's hooks.
[[nodiscard]] bool hooks_installed();

// Reads the settings, adds or removes the hooks and replaces the file in one rename (through
// settings.json.pilloscope-tmp beside the file a link points to), after a one-time
// byte-for-byte backup to settings.json.pilloscope-backup. The new file, its temporary file and
// the backup keep the original's permission bits. Turning the hooks on in a file whose top
// level or "hooks" is not an object fails and writes nothing. Safe to call from several
// threads at once. The error is one line of text for the user.
[[nodiscard]] std::expected<void, std::string> set_hooks(bool on);

} // namespace pilloscope
