#pragma once
// Adds the program's hooks to the assistant's ~/.claude/settings.json and removes them again,
// keeping the user's keys, their order and the file's permission bits.

#include "pilloscope/json_reader.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace pilloscope {

// The settings file as a JSON value. A missing file, or one holding only white space, is an
// empty object. Any other read failure (a folder, invalid UTF-8, ...) gives the system's
// description; text that is not one JSON value gives "~/.claude/settings.json isn't valid JSON
// (<reason>), so it was left alone". Any JSON value is returned, object or not. Numbers are read
// as parse_settings reads them.
[[nodiscard]] std::expected<Json, std::string> read_settings();

// True when some event of the top-level "hooks" object holds an entry whose "hooks" array holds
// a hook whose "command" is a string containing ".pilloscope/hooks". A value of any other type
// along that path counts as no hook.
[[nodiscard]] bool has_hooks(const Json& settings);

// True when the settings file reads and holds one of the program's hooks.
[[nodiscard]] bool hooks_installed();

// Removes every program hook, then every entry whose "hooks" array is empty and every event
// whose array is empty. An emptied "hooks" key is removed by moving the top-level object's last
// key into its place. A top level or "hooks" that is not an object is left unchanged.
void remove_hooks(Json& settings);

// Removes the program's hooks, then appends one entry per hook event at the end of its array
// (a missing "hooks" or event is added at the end). An event whose value is not an array gets
// nothing; a top level or "hooks" that is not an object is left unchanged.
void add_hooks(Json& settings);

// Reads the settings, adds or removes the hooks and replaces the file in one rename (through
// settings.json.pilloscope-tmp beside the file a link points to), after a one-time
// byte-for-byte backup to settings.json.pilloscope-backup. The new file, its temporary file and
// the backup keep the original's permission bits. Turning the hooks on in a file whose top
// level or "hooks" is not an object fails and writes nothing. Safe to call from several
// threads at once. The error is one line of text for the user.
[[nodiscard]] std::expected<void, std::string> set_hooks(bool on);

// The JSON reader and writer behind the settings file. A key repeated in one object keeps its
// first position and its last value. A number that the standard writer would not give back as
// written (an integer beyond 64 bits, 1e400, -0, 1E5, 1.50) is kept as its text in a binary
// value, so that print_settings writes it unchanged. Nesting deeper than 512 levels is refused.
// The error is the reader's description of the fault, with its line and column.
[[nodiscard]] std::expected<Json, std::string> parse_settings(std::string_view text);

// Pretty JSON text: one member or element per line, two spaces per level, empty containers as a
// bare bracket pair, no final newline; binary values are written as the number text they hold.
[[nodiscard]] std::string print_settings(const Json& value);

} // namespace pilloscope
