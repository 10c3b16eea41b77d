#pragma once
// Kept in the Linux program so that the macOS command lines stay built and tested behind the
// same Launcher interface; the program itself runs the Linux launcher (linux_launcher.hpp).
//
// The macOS command lines: `open` for folders, files and addresses, `osascript` to select a
// session's tab in Terminal or iTerm2, and the application bundle that session_host finds.
// Every program is found on PATH, so tests stand in for them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pilloscope/core.hpp>

#include "focus/launcher.hpp"

namespace pilloscope::mac {

[[nodiscard]] std::shared_ptr<const Launcher> launcher();

// Starts `open -a application path`; fails only when `open` cannot be started.
[[nodiscard]] LaunchResult open_in(std::string_view application, const std::string& path);

// The tab script for the host: Terminal's for "Terminal", iTerm2's for "iTerm2" and "iTerm",
// with the terminal device in its slot. Nothing for any other host, without a terminal
// device, or when the device is not /dev/tty followed by letters and digits only, so nothing
// else ever becomes part of the script.
[[nodiscard]] std::optional<std::string> tab_script(const Host& host);

// Selects the session's tab by script; when there is none or it fails, opens the folder in
// the host when the host is one of the editors, else brings the host forward. Waits for
// osascript; outcomes are dropped.
void go_to_session(const Host& host, const std::string& folder);

} // namespace pilloscope::mac
