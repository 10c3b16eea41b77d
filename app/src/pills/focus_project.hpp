#pragma once
// Bringing the work behind a pill to the front: a loop opens in the user's editor, a
// session's terminal is brought forward.

#include <expected>
#include <string>
#include <string_view>

#include "app.hpp"

namespace pilloscope {

// Runs on the main thread. For a shown session, starts a one-shot thread that finds the
// session's host and brings it forward, or opens the session's folder in the configured editor
// when no host is found or it cannot show the session, and succeeds at once; for a loop, opens
// its folder in the configured editor and answers that launch's outcome. Fails with "not a
// watched loop or session" and starts nothing when the id is not shown now; when the one-shot
// thread cannot be started, answers that error and the main thread carries on.
[[nodiscard]] std::expected<void, std::string> focus_project(const App& app, std::string_view id);

} // namespace pilloscope
