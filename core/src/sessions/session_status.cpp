/*
 * Turns a live session and its transcript into one LoopStatus row. session_state picks idle,
 * running or blocked from a recent notification hook and the record's status word; analyze_session
 * then builds the headline, an age badge and a detail line of project, state word, age and title.
 * read_session finds and reads the transcript through transcript_path and read_transcript before
 * analysing; its two overloads differ only in where the current time comes from.
 */
#include "pilloscope/sessions/session_status.hpp"

#include "session_text.hpp"

#include "pilloscope/base/path_names.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/text.hpp"
#include "pilloscope/base/unicode.hpp"
#include "pilloscope/sessions/transcript_cache.hpp"

#include <array>
#include <fmt/format.h>

namespace pilloscope {
namespace {

// A set name is cut to 24 characters; otherwise the last piece of the working folder is used, and
// the whole cwd when it has none.
std::string project_name(const SessionFile& record) {
    if (!record.name.empty()) {
        return shorten(record.name, 24);
    }
    if (const auto name = last_path_name(record.cwd)) {
        return std::string(*name);
    }
    return record.cwd;
}

// "Claude needs your permission to run X" becomes "Needs you: permission to run X", cut to 36
// characters; a missing hook or blank message gives the bare "Needs you".
std::string blocked_headline(const std::optional<Hook>& hook) {
    if (!hook) {
        return "Needs you";
    }
    std::string_view message = trim(hook->event.message);
    if (message.empty()) {
        return "Needs you";
    }
    constexpr std::string_view prefix = "Claude needs your ";
    if (message.starts_with(prefix)) {
        message.remove_prefix(prefix.size());
    }
    return "Needs you: " + shorten(message, 36);
}

// Every state other than running and blocked reads as "idle".
const char* state_word(State state) {
    switch (state) {
    case State::running:
        return "busy";
    case State::blocked:
        return "waiting";
    default:
        return "idle";
    }
}

} // namespace

// Only Notification events count; when a notification type is given, every type except
// auth_success and idle_prompt counts, and otherwise the message counts unless it contains
// "waiting for your input" in any letter case.
bool hook_needs_you(const HookEvent& event) {
    if (event.hook_event_name != "Notification") {
        return false;
    }
    if (!event.notification_type.empty()) {
        return event.notification_type != "auth_success" &&
               event.notification_type != "idle_prompt";
    }
    return to_lower(event.message).find("waiting for your input") == std::string::npos;
}

State session_state(const SessionFile& record, const std::optional<Hook>& hook) {
    // The hook wins when it is no more than 2 s older than the last status change: with the hook
    // at 10000, a status change at 11500 gives blocked but one at 12500 does not; a record without
    // a status time counts as 0.
    if (hook && hook_needs_you(hook->event) &&
        sat_add(hook->hook_at, 2'000) >= record.status_updated_at.value_or(0)) {
        return State::blocked;
    }
    const std::string status = to_lower(record.status);
    if (status.empty() || status == "idle") {
        return State::idle;
    }
    if (status == "busy") {
        return State::running;
    }
    // Words are matched as substrings of the lowercased status, so "awaiting_approval" is blocked,
    // while an unlisted word such as "compacting" falls through to running.
    constexpr std::array<std::string_view, 5> waiting = {"wait", "block", "input", "permission",
                                                         "approval"};
    for (std::string_view word : waiting) {
        if (status.find(word) != std::string::npos) {
            return State::blocked;
        }
    }
    return State::running;
}

// Below a minute, including negative ages, gives "<1m"; under an hour gives whole minutes; under
// 48 hours whole hours, so 90 minutes gives "1h" and 47.9 hours "47h"; beyond that whole days, so
// 50 hours gives "2d".
std::string age_text(std::int64_t age) {
    if (age < 60'000) {
        return "<1m";
    }
    if (age < 3'600'000) {
        return fmt::format("{}m", age / 60'000);
    }
    if (age < 172'800'000) {
        return fmt::format("{}h", age / 3'600'000);
    }
    return fmt::format("{}d", age / 86'400'000);
}

LoopStatus analyze_session(const Live& live, const Transcript& transcript,
                           const std::optional<Hook>& hook, std::int64_t now) {
    const SessionFile& record = live.session;
    const std::string project = project_name(record);
    const State state = session_state(record, hook);
    // Without a status time the session counts as quiet for zero milliseconds.
    const std::int64_t idle =
        record.status_updated_at ? sat_sub(now, *record.status_updated_at) : 0;
    // A transcript title is preferred over the last prompt; both empty leaves the title empty.
    const std::string title =
        shorten(transcript.title.empty() ? transcript.prompt : transcript.title, 46);

    std::string headline;
    switch (state) {
    case State::running:
        // A running session shows its current tool activity first, then the title, then "Working".
        headline = !transcript.activity.empty() ? transcript.activity
                   : !title.empty()             ? title
                                                : "Working";
        break;
    case State::blocked:
        headline = blocked_headline(hook);
        break;
    default:
        headline = title.empty() ? "Idle" : title;
        break;
    }

    // A notification dates the wait; otherwise the last status change does.
    const bool notified = state == State::blocked && hook && hook_needs_you(hook->event);
    const std::string age = age_text(notified ? sat_sub(now, hook->hook_at) : idle);

    std::string detail = fmt::format("{} · {} {}", project, state_word(state), age);
    // The title is appended only when it differs from the headline, so an idle row headed by its
    // title does not repeat it.
    if (!title.empty() && title != headline) {
        detail += " · " + title;
    }

    LoopStatus status;
    // The "session:<pid>" form is the one session_pid reads back.
    status.id = fmt::format("session:{}", record.pid);
    status.kind = ItemKind::session;
    status.badge = age;
    status.path = record.cwd;
    status.project = project;
    status.state = state;
    status.task = std::move(headline);
    status.detail = std::move(detail);
    // Whole minutes since the last status change, even when the badge counts from a notification.
    status.quiet_min = idle / 60'000;
    return status;
}

namespace {

// A session without a findable transcript is analysed with an empty Transcript.
Transcript session_transcript(const Live& live) {
    const auto path = transcript_path(live);
    return path ? read_transcript(*path) : Transcript{};
}

} // namespace

LoopStatus read_session(const Live& live) {
    // The clock is read after the transcript, so the ages are as fresh as they can be.
    const Transcript transcript = session_transcript(live);
    return analyze_session(live, transcript, live.hook, now_ms());
}

LoopStatus read_session(const Live& live, std::int64_t now) {
    return analyze_session(live, session_transcript(live), live.hook, now);
}

} // namespace pilloscope
