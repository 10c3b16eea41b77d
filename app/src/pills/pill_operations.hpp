#pragma once
// What a pill's menu and the tray menu do to one pill: refresh it and dismiss it.

#include <expected>
#include <string>
#include <string_view>

#include "app.hpp"

namespace pilloscope {

// Fetches a watched loop's git remote (never a session's), then pushes a fresh list. It
// waits for git, so it never runs on the main thread. Fails with "not a watched loop or
// session" when the id is not shown now, and then runs nothing. A failed fetch is silent.
[[nodiscard]] std::expected<void, std::string> refresh_loop(const App& app, std::string_view id);

// Records the dismissal under the status id itself (a session as "session:{pid}", a loop
// under its current run key) and pushes a fresh list. Fails only the watched check; a
// dismissal that could not be written is silent and the pill stays listed.
[[nodiscard]] std::expected<void, std::string> dismiss_loop(const App& app, std::string_view id);

} // namespace pilloscope
