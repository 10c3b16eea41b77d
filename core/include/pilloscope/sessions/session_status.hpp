#pragma once
// Turns one live session into its pill: running, blocked (waiting for the user) or idle, with a
// headline, an age badge and a second line.

#include "pilloscope/base/status.hpp"
#include "pilloscope/sessions/sessions.hpp"
#include "pilloscope/sessions/transcripts.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace pilloscope {

// True for a notification that asks for the user (not an idle prompt or an auth success).
[[nodiscard]] bool hook_needs_you(const HookEvent& event);

// A notification that asks for the user blocks unless the status changed more than two
// seconds after it; otherwise the record's status word decides.
[[nodiscard]] State session_state(const SessionFile& record, const std::optional<Hook>& hook);

// "<1m", "{}m", "{}h" (up to 47h), then "{}d"; negative ages give "<1m".
[[nodiscard]] std::string age_text(std::int64_t age_ms);

[[nodiscard]] LoopStatus analyze_session(const Live& live, const Transcript& transcript,
                                         const std::optional<Hook>& hook, std::int64_t now_ms);

// Reads the session's transcript through the cache and the clock (or the given now).
[[nodiscard]] LoopStatus read_session(const Live& live);
[[nodiscard]] LoopStatus read_session(const Live& live, std::int64_t now_ms);

} // namespace pilloscope
