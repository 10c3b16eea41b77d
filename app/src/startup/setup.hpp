#pragma once
// The setup step, once on the main thread when the shell is ready, and what the running copy
// does when the program is launched again.

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app.hpp"

namespace pilloscope {

// Raises and shapes "main" when it exists (a loss of its page makes the next refresh send its
// list even when unchanged), creates the tray icon "loops" with its first menu and starts the
// five background threads in their order; the refresher calls `up` once its first pass has
// reached the page and the tray: the program is up (Startup::up, program_up.hpp). Returns the error
// of the first menu or of the tray icon; a thread that cannot be started ends the program.
[[nodiscard]] std::expected<void, std::string> setup_app(const App& app,
                                                         std::function<void()> up = {});

// Ignores the later launch's arguments and folder, shows and focuses "main" when it exists
// and starts a tray update.
void on_second_instance(const App& app, const std::vector<std::string>& args,
                        const std::string& cwd);

} // namespace pilloscope
