/*
 * Checks the pure status logic for one live session. hook_needs_you decides whether a hook event
 * asks for the user. session_state combines a hook's kind and time with the record's status word.
 * age_text formats millisecond ages, and analyze_session builds the pill's status item from a
 * record, a transcript, a hook and a clock. The record and notification helpers place every input
 * around one fixed status time, so each case changes only the field it tests. The last test writes
 * a transcript into the fixture's home and lets read_session find and parse it.
 */
#include "pilloscope/base/files.hpp"
#include "pilloscope/sessions/session_status.hpp"

#include "home_fixture.hpp"

#include <fmt/format.h>

namespace pilloscope {
namespace {

// Status time in milliseconds. Hooks and clocks are set relative to it, so only the differences
// from it matter to the expectations.
constexpr std::int64_t status_at = 1'797'399'981'777;

// Builds a Notification hook for session "s" whose time is `at`. The last event field is a
// transcript path and stays empty here.
Hook notification(std::string type, std::string message, std::int64_t at) {
    return Hook{{"s", "Notification", std::move(type), std::move(message), ""}, at};
}

// A record for pid 4242 in /home/ann/proj. The pill cases rely on these defaults for the id
// "session:4242" and the project "proj". Passing std::nullopt for `updated` gives a record with no
// status time.
SessionFile record(std::string status, std::optional<std::int64_t> updated = status_at) {
    SessionFile r;
    r.pid = 4242;
    r.session_id = "s";
    r.cwd = "/home/ann/proj";
    r.status = std::move(status);
    r.status_updated_at = updated;
    return r;
}

// The event name must be exactly "Notification"; lowercase or other events never ask.
// permission_prompt and elicitation_dialog ask, while idle_prompt and auth_success do not,
// whatever the message says. With no type, the message decides: a "needs your permission" message
// asks and another message does not. An entirely empty message counts as asking.
TEST(SessionStatus, WhenAHookAsksForTheUser) {
    struct Case {
        HookEvent event;
        bool needs_you;
    };
    const Case cases[] = {
        {{"", "Notification", "permission_prompt", "", ""}, true},
        {{"", "Notification", "elicitation_dialog", "", ""}, true},
        {{"", "Notification", "idle_prompt", "Claude needs your permission", ""}, false},
        {{"", "Notification", "auth_success", "", ""}, false},
        {{"", "Notification", "", "Claude needs your permission to use Bash", ""}, true},
        {{"", "Notification", "", "Claude is WAITING for your INPUT", ""}, false},
        {{"", "Notification", "", "", ""}, true},
        {{"", "notification", "permission_prompt", "", ""}, false},
        {{"", "Stop", "permission_prompt", "", ""}, false},
        {{"", "PostToolUse", "", "", ""}, false},
    };
    for (const auto& c : cases) {
        // Names the event in the failure output so the failing row can be found in the table.
        SCOPED_TRACE(fmt::format("{} {} {}", c.event.hook_event_name, c.event.notification_type,
                                 c.event.message));
        EXPECT_EQ(hook_needs_you(c.event), c.needs_you);
    }
}

// A blocking notification wins when it is at most 2,000 ms older than the status time (status_at -
// 2,000 blocks; status_at - 2,001 lets "idle" decide), or when the record has no status time at
// all. Otherwise the status word decides. Matching ignores case but not spaces, so " idle" counts
// as running. An empty word or idle means idle. Waiting, awaiting_input, blocked, needs permission
// and approval mean blocked, and any other word means running.
TEST(SessionStatus, StateFromTheHookAndTheStatusWord) {
    struct Case {
        const char* what;
        SessionFile record;
        std::optional<Hook> hook;
        State state;
    };
    const Case cases[] = {
        {"notification 1 s before the status", record("idle"),
         notification("permission_prompt", "", status_at - 1'000), State::blocked},
        {"exactly 2 s before", record("idle"),
         notification("permission_prompt", "", status_at - 2'000), State::blocked},
        {"2.001 s before: the word decides", record("idle"),
         notification("permission_prompt", "", status_at - 2'001), State::idle},
        {"no status time", record("busy", std::nullopt), notification("", "", 0), State::blocked},
        {"idle prompt never blocks", record("busy"), notification("idle_prompt", "", status_at),
         State::running},
        {"stop never blocks", record("idle"), Hook{{"s", "Stop", "", "", ""}, status_at},
         State::idle},
        {"empty word", record(""), std::nullopt, State::idle},
        {"IDLE", record("IDLE"), std::nullopt, State::idle},
        {"Busy", record("Busy"), std::nullopt, State::running},
        {"waiting", record("waiting"), std::nullopt, State::blocked},
        {"awaiting_input", record("awaiting_input"), std::nullopt, State::blocked},
        {"Blocked", record("Blocked"), std::nullopt, State::blocked},
        {"needs permission", record("needs permission"), std::nullopt, State::blocked},
        {"APPROVAL", record("APPROVAL"), std::nullopt, State::blocked},
        {"another word", record("thinking"), std::nullopt, State::running},
        {"idle with spaces", record(" idle"), std::nullopt, State::running},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(session_state(c.record, c.hook), c.state);
    }
}

// Ages are in milliseconds. Anything below 60,000, negatives included, is "<1m". After that the
// text shows whole minutes rounded down, up to 59m, then whole hours up to 47h (172,799,999 ms),
// then days. INT64_MAX / 86,400,000 gives 106,751,991,167, so the largest age formats without
// overflow.
TEST(SessionStatus, AgeTexts) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5'000'000, "<1m"},  {0, "<1m"},          {59'999, "<1m"},
        {60'000, "1m"},       {3'599'999, "59m"},  {3'600'000, "1h"},
        {172'799'999, "47h"}, {172'800'000, "2d"}, {INT64_MAX, "106751991167d"},
    };
    for (const auto& [age, text] : cases) {
        SCOPED_TRACE(age);
        EXPECT_EQ(age_text(age), text);
    }
}

// Each case gives the pill's project, task, detail line, badge, state and quiet minutes for one
// mix of record, transcript and hook.
TEST(SessionStatus, ThePill) {
    // Thirty minutes after the status time, so a record that keeps status_at shows "30m" and
    // quiet_min 30.
    const std::int64_t now = status_at + 30 * 60'000;
    struct Case {
        const char* what;
        SessionFile record;
        Transcript transcript;
        std::optional<Hook> hook;
        std::string project, task, detail, badge;
        State state;
        std::int64_t quiet_min;
    };
    // Sets the session name and folder. The project is the name when one is set, otherwise the
    // last component of cwd.
    auto named = [](SessionFile r, std::string name, std::string cwd) {
        r.name = std::move(name);
        r.cwd = std::move(cwd);
        return r;
    };
    // Running shows the transcript activity as the task and adds the title to the detail. Without
    // an activity it shows the shortened prompt ("fix it (now): please" becomes "fix it"), and
    // with nothing at all it shows "Working". Idle shows the title, or "Idle". Blocked shows
    // "Needs you", plus the trimmed message after its leading words. A blocked age comes from the
    // hook's time, 10m here rather than 30m. Names longer than 23 characters are cut and end in
    // "…".
    const Case cases[] = {
        {"running with an activity",
         record("busy"),
         {"Fix the tray", "fix it", "Editing tray.cpp"},
         std::nullopt,
         "proj",
         "Editing tray.cpp",
         "proj · busy 30m · Fix the tray",
         "30m",
         State::running,
         30},
        {"running without one",
         record("busy"),
         {"", "fix it (now): please", ""},
         std::nullopt,
         "proj",
         "fix it",
         "proj · busy 30m",
         "30m",
         State::running,
         30},
        {"running with nothing",
         record("busy", std::nullopt),
         {},
         std::nullopt,
         "proj",
         "Working",
         "proj · busy <1m",
         "<1m",
         State::running,
         0},
        {"idle",
         named(record("idle"), "A rather long session name here", "/"),
         {"T", "", "x"},
         std::nullopt,
         "A rather long session n…",
         "T",
         "A rather long session n… · idle 30m",
         "30m",
         State::idle,
         30},
        {"idle at the root",
         named(record("idle"), "", "/"),
         {},
         std::nullopt,
         "/",
         "Idle",
         "/ · idle 30m",
         "30m",
         State::idle,
         30},
        {"blocked by a notification 10 minutes ago",
         named(record("busy"), "", "/p/app/./"),
         {"Title", "", "Running"},
         notification("", "  Claude needs your permission to use Bash  ", now - 10 * 60'000),
         "app",
         "Needs you: permission to use Bash",
         "app · waiting 10m · Title",
         "10m",
         State::blocked,
         30},
        {"blocked by the word alone",
         named(record("awaiting_input"), "", "/p/.."),
         {},
         std::nullopt,
         "/p/..",
         "Needs you",
         "/p/.. · waiting 30m",
         "30m",
         State::blocked,
         30},
        {"blocked with a blank message",
         record("waiting"),
         {},
         notification("", " ", now),
         "proj",
         "Needs you",
         "proj · waiting <1m",
         "<1m",
         State::blocked,
         30},
        {"status time in the future",
         record("idle", now + 120'000),
         {},
         std::nullopt,
         "proj",
         "Idle",
         "proj · idle <1m",
         "<1m",
         State::idle,
         -2},
        {"no folder and no name",
         named(record("idle"), "", ""),
         {},
         std::nullopt,
         "",
         "Idle",
         " · idle 30m",
         "30m",
         State::idle,
         30},
    };
    // Other folder cases: "/p/app/./" gives "app", while "/", "/p/.." and "" are kept as written.
    // A future status time gives "<1m" and a negative quiet_min (-120,000 ms is -2).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same hook goes into the Live and into analyze_session, as the two sources a caller
        // would pass.
        const Live live{c.record, c.hook};
        const LoopStatus s = analyze_session(live, c.transcript, c.hook, now);
        EXPECT_EQ(s.id, "session:4242");
        EXPECT_EQ(s.kind, ItemKind::session);
        // path is always the record's raw cwd, even where the project shown was derived from it or
        // cut.
        EXPECT_EQ(s.path, c.record.cwd);
        EXPECT_EQ(s.project, c.project);
        EXPECT_EQ(s.task, c.task);
        EXPECT_EQ(s.detail, c.detail);
        EXPECT_EQ(s.badge, c.badge);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.quiet_min, c.quiet_min);
        // The id built as "session:" plus the pid parses back to that pid, so the tray can map an
        // item to its process.
        EXPECT_EQ(session_pid(s.id), 4242);
    }
}

// Keys come out in a fixed order. Fields that only loops use are 0, null or an empty list for a
// session. A clock 61,000 ms after the status time gives badge "1m" and quiet_min 1.
TEST(SessionStatus, SerialisesWithAllNineteenKeys) {
    const auto s = analyze_session(Live{record("busy"), std::nullopt}, {"", "", "Reading a.md"},
                                   std::nullopt, status_at + 61'000);
    EXPECT_EQ(to_json(s),
              R"({"id":"session:4242","kind":"session","badge":"1m","path":"/home/ann/proj",)"
              R"("project":"proj","state":"running","task":"Reading a.md",)"
              R"("detail":"proj · busy 1m","done":0,"total":0,"step":null,"max_steps":null,)"
              R"("step_elapsed_min":null,"avg_step_min":null,"eta":null,"quiet_min":1,)"
              R"("unpushed":null,"steps":[],"recap":null})");
}

using ReadSession = test_support::HomeFixture;

// Places the shared fixture transcript where read_session looks for it. That is .claude/projects/
// plus the folder derived from cwd ("-home-ann-proj" for /home/ann/proj), with the session id as
// the file name.
TEST_F(ReadSession, ReadsTheTranscriptOfTheSession) {
    SessionFile r = record("busy");
    r.session_id = "bfb75366-3521-48f1-8ede-4d5b7fb12ad4";
    const auto fixture = read_utf8_file(PILLOSCOPE_TEST_DATA "/transcript.jsonl");
    ASSERT_TRUE(fixture);
    write(".claude/projects/-home-ann-proj/" + r.session_id + ".jsonl", *fixture);

    // Five minutes after the status time gives the "5m". The transcript's title "Pill test
    // session" is appended to the detail.
    const auto s = read_session(Live{r, std::nullopt}, status_at + 5 * 60'000);
    EXPECT_EQ(s.task, "Wait a little");
    EXPECT_EQ(s.detail, "proj · busy 5m · Pill test session");

    // Without a transcript the headline falls back.
    r.session_id = "no-such-session";
    // An unknown session id finds no transcript, so the running task falls back to "Working".
    EXPECT_EQ(read_session(Live{r, std::nullopt}, status_at).task, "Working");
    // read_session also runs without a clock. Only the task is checked, since the age then depends
    // on the real time.
    EXPECT_EQ(read_session(Live{r, std::nullopt}).task, "Working");
}

} // namespace
} // namespace pilloscope
