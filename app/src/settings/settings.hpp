#pragma once
// What the settings page reads and changes: the session options, the idle cut-off, the
// editor and the session hooks.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

inline constexpr std::int64_t min_idle_hours = 1;
inline constexpr std::int64_t max_idle_hours = 168;

struct Settings {
    bool hooks = false;
    bool sessions = true;
    std::int64_t idle_hours = 12;
    std::string editor;
    std::vector<std::string> scan;
    std::vector<std::string> projects;
};

// The six keys in order: "hooks", "sessions", "idle_hours", "editor", "scan", "projects".
[[nodiscard]] platform::Json settings_json(const Settings& settings);

// The configuration as it stands and whether the hooks are installed. Never fails.
[[nodiscard]] Settings get_settings(const App& app);

// What one change in the settings window sets; a value that is none is left as the file has it.
struct SettingsChange {
    std::optional<bool> sessions;
    std::optional<std::int64_t> idle_hours;
    std::optional<std::string> editor;
};

// Changes the values the change sets in the configuration as the file holds it when it is
// written (idle hours held to 1..168, the editor trimmed of Unicode white space and kept as it
// was when nothing is left), so that a value the page showed but did not change never goes
// over one the user wrote into the file meanwhile; then pushes a fresh list. A failed save
// (also one refused over a file that cannot be read) answers its text and pushes nothing.
[[nodiscard]] std::expected<void, std::string> save_settings(const App& app,
                                                             const SettingsChange& change);

// Adds or removes the hooks; on success the tray catches up. A failure answers its text.
[[nodiscard]] std::expected<void, std::string> set_session_hooks(const App& app, bool on);

} // namespace pilloscope
