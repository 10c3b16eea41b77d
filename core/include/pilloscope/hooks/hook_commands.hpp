#pragma once
// The shell commands the assistant runs on its events once the hooks are installed. Each
// leaves the session's latest event in ~/.pilloscope/hooks/<pid>.json.

#include <array>
#include <string>
#include <string_view>

namespace pilloscope {

// The assistant's events that get a hook, in the order they are installed.
inline constexpr std::array<std::string_view, 3> hook_events = {"Notification", "PostToolUse",
                                                                "Stop"};

// "Notification" keeps the whole event (written through <pid>.tmp and a rename); every other
// event overwrites the file with an object holding only its name.
[[nodiscard]] std::string hook_command(std::string_view event);

} // namespace pilloscope
