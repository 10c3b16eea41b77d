#pragma once
// The start of the program on the user's desktop: the GTK platform, the single-instance guard
// in the private runtime folder, the monitoring core, the Linux launcher and the update
// facility of the shipped program. Kept out of the shell library, which tests link with the
// fake platform instead.

#include <string>
#include <vector>

#include "startup/startup.hpp"

namespace pilloscope {

// Everything run_application needs on the desktop, for the command line `args` (the program
// first). A private runtime folder that cannot be made is reported when the program claims
// its single instance, which then ends it with that line.
[[nodiscard]] Startup desktop_startup(std::vector<std::string> args);

} // namespace pilloscope
