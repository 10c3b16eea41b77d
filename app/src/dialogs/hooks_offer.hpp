#pragma once
// Asking once, on a run where it matters, whether to add the session hooks.

#include <chrono>
#include <filesystem>
#include <string>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

inline constexpr std::chrono::milliseconds hooks_offer_delay{3'000};

// The number of hooks that set_hooks adds.
inline constexpr int hook_count = 3;

// Beside config.json: anything at this path means the offer was made on an earlier run.
[[nodiscard]] std::filesystem::path hooks_offer_marker(const App& app);

// The question: "Install Hooks" or "Not Now".
[[nodiscard]] DialogSpec hooks_offer_spec();

// Makes the offer when nothing is at the marker path, the hooks are missing and sessions are
// shown; otherwise does nothing. The marker is written first (a failed write is ignored, so
// the offer comes again next run), then the question is queued without waiting for it. A yes
// installs the hooks, reports a failure in a red notice and refreshes the tray either way.
void offer_hooks_once(const App& app);

// The hooks offer thread's body: once, 3 s after start, the offer.
void hooks_offer_thread(const App& app);

} // namespace pilloscope
