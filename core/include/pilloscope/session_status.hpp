/*
 * Three steps lead from a session to its pill: whether a hook event needs the user, the session's
 * state from its record and hook, and the pill built from transcript and time.
 */
#pragma once
// Turns one live session into its pill.

#include "pilloscope/sessions.hpp"
#include "pilloscope/status.hpp"
#include "pilloscope/transcripts.hpp"

#include <cstdint>
#include <optional>

namespace pilloscope {

[[nodiscard]] bool hook_needs_you(const HookEvent& event);
[[nodiscard]] State session_state(const SessionFile& record, const std::optional<Hook>& hook);
[[nodiscard]] LoopStatus analyze_session(const Live& live, const Transcript& transcript,
                                         const std::optional<Hook>& hook, std::int64_t now_ms);
// Takes only the live session, so the transcript and the current time it needs come from somewhere
// other than its arguments.
[[nodiscard]] LoopStatus read_session(const Live& live);

} // namespace pilloscope
