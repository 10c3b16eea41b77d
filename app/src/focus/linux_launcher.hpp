#pragma once
// The Linux desktop: applications by their desktop entry's name (GIO), else programs on
// PATH; the text/plain handler for text files; the default browser for addresses; and the
// terminal window (or tmux pane) that hosts a session, activated through the window manager.

#include <memory>
#include <string>
#include <string_view>

#include "focus/launcher.hpp"

namespace pilloscope::linux_desktop {

[[nodiscard]] std::shared_ptr<const Launcher> launcher();

// The error text when no desktop entry has the name and no program on PATH is called so.
[[nodiscard]] std::string no_application(std::string_view application);

} // namespace pilloscope::linux_desktop
