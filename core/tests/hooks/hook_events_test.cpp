/*
 * Tests how hook events are parsed from text and read back from per-process files in the hook
 * folder under a temporary HOME. A table checks parse_hook_event on objects, positional arrays and
 * malformed input. read_hook is checked for session matching, the file's modification time and
 * entries it cannot read. The real command texts are then run through sh to confirm that what they
 * write reads back through read_hook.
 */
#include "pilloscope/base/process.hpp"
#include "pilloscope/hooks/hook_commands.hpp"
#include "pilloscope/hooks/hook_events.hpp"

#include "home_fixture.hpp"
#include "session_test_support.hpp"

#include <unistd.h>

namespace pilloscope {
namespace {

using HookEvents = test_support::HomeFixture;

TEST(HookEventParsing, ObjectsArraysAndTheirFaults) {
    // The array form gives the fields in the same order as this initializer, so the object case
    // and the array case below both expect this value.
    const HookEvent full{"s1", "Notification", "permission_prompt", "Claude needs your permission",
                         "/h/.claude/projects/-h-p/s1.jsonl"};
    struct Case {
        const char* text;
        std::optional<HookEvent> expected;
    };
    // A five-element array is accepted but a sixth element is a fault. A null where a string
    // belongs, a repeated key, a number for the id, trailing text, cut-off text, a bare string and
    // empty input all give nullopt. A key differing only in case is ignored as unknown, even with
    // a number value.
    const Case cases[] = {
        // What the assistant passes to the Notification hook, unknown keys and all.
        {R"({"session_id":"s1","transcript_path":"/h/.claude/projects/-h-p/s1.jsonl","cwd":"/h/p",)"
         R"("prompt_id":"p","hook_event_name":"Notification","message":"Claude needs your )"
         R"(permission","notification_type":"permission_prompt","extra":{"n":[1,null]}})",
         full},
        {"{\"hook_event_name\":\"Stop\"}\n", HookEvent{"", "Stop", "", "", ""}},
        {R"(["s1","Notification","permission_prompt","Claude needs your permission",)"
         R"("/h/.claude/projects/-h-p/s1.jsonl"])",
         full},
        {R"(["s1","PostToolUse"])", HookEvent{"s1", "PostToolUse", "", "", ""}},
        {"[]", HookEvent{}},
        {R"(["a","b","c","d","e","f"])", std::nullopt},
        {R"({"hook_event_name":"Notification","message":null})", std::nullopt},
        {R"({"message":"a","message":"b"})", std::nullopt},
        {R"({"session_id":7})", std::nullopt},
        {R"({"Session_Id":7})", HookEvent{}},
        {R"({"hook_event_name":"Stop"} x)", std::nullopt},
        {R"({"hook_event_name":"St)", std::nullopt},
        {R"("Stop")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Printing the input with each failure shows which row of the table broke.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hook_event(c.text), c.expected);
    }
}

TEST_F(HookEvents, ReadsTheSessionsFileWithItsTime) {
    const auto file = write(".pilloscope/hooks/4242.json",
                            R"({"session_id":"abc","hook_event_name":"Notification",)"
                            R"("notification_type":"permission_prompt"})");
    // The time is kept in milliseconds, so the value has a nonzero millisecond part (123) that
    // would be lost if it were truncated to seconds.
    test_support::set_mtime_ms(file, 1'797'399'981'123);

    const auto mine = read_hook(4242, "abc");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->event.notification_type, "permission_prompt");
    EXPECT_EQ(mine->hook_at, 1'797'399'981'123);
    // Another session's notification left under a reused pid is not this session's.
    EXPECT_FALSE(read_hook(4242, "other"));
    // Either id empty: accepted.
    EXPECT_TRUE(read_hook(4242, ""));
    // A Stop file carries no session id, so under the empty-id rule it is accepted for any
    // session.
    write(".pilloscope/hooks/4242.json", "{\"hook_event_name\":\"Stop\"}\n");
    EXPECT_TRUE(read_hook(4242, "abc"));

    // No file for the pid, a file whose text doesn't parse, and a folder in the file's place each
    // give no result.
    EXPECT_FALSE(read_hook(4243, "abc"));
    write(".pilloscope/hooks/4244.json", "{\"hook_event_name\":\"St\xFF\"}");
    EXPECT_FALSE(read_hook(4244, ""));
    std::filesystem::create_directories(home_dir() / ".pilloscope/hooks/4245.json");
    EXPECT_FALSE(read_hook(4245, ""));
}

// The installed command texts, run as the assistant runs them (sh -c, the session process as
// parent, the event on standard input), leave files that read_hook reads back.
TEST_F(HookEvents, WhatTheHookCommandsWriteReadsBack) {
    const std::string notification =
        R"({"session_id":"s9","transcript_path":"/t/s9.jsonl","cwd":"/p","hook_event_name":)"
        R"("Notification","message":"Claude is waiting for your input",)"
        R"("notification_type":"idle_prompt"})";
    const auto input = write("input.json", notification);
    // The outer shell gets the hook command as $0 and the input path as $1, then execs an inner sh
    // that runs the command with the file on standard input.
    const auto run = [&](std::string_view event) {
        // exec keeps the shell's pid, so $PPID in the hook is this test process.
        const auto r = run_program(
            {"sh", "-c", "exec sh -c \"$0\" < \"$1\"", hook_command(event), input.string()});
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->succeeded()) << r->err;
    };
    // Cast to the pid type read_hook takes; the hook names its file after $PPID, which is this
    // process.
    const auto pid = static_cast<std::int64_t>(::getpid());

    run("Notification");
    const auto hook = read_hook(pid, "s9");
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->event, (HookEvent{"s9", "Notification", "idle_prompt",
                                      "Claude is waiting for your input", "/t/s9.jsonl"}));
    // The Notification command renames its .tmp file on success, so none is left behind.
    EXPECT_FALSE(std::filesystem::exists(hook_folder() / (std::to_string(pid) + ".tmp")));

    // Stop replaces the earlier file with its fixed one-line object, so read_hook now returns an
    // event with only the name set.
    run("Stop");
    EXPECT_EQ(test_support::read_file(hook_folder() / (std::to_string(pid) + ".json")),
              "{\"hook_event_name\":\"Stop\"}\n");
    const auto stop = read_hook(pid, "s9");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->event, (HookEvent{"", "Stop", "", "", ""}));
}

} // namespace
} // namespace pilloscope
