/*
 * Tests the hook-editing functions remove_hooks, add_hooks and has_hooks on settings JSON parsed
 * from short templates. Each template uses marks that expand expands into real hook entries before
 * parse_settings reads it. Every edit is compared through dump_compact, so the order of object
 * keys is checked as well as their content. The add cases also check that a second add_hooks
 * changes nothing. The last test runs add, check, remove and check on one value.
 */
#include "pilloscope/hooks/hook_settings.hpp"
#include "pilloscope/hooks/hook_settings_json.hpp"

#include "pilloscope/hooks/hook_commands.hpp"

#include "hook_settings_test.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pilloscope {
namespace {

using test_support::entry_for;

// A hook the program would recognise as its own, in a shorter form than the real commands.
constexpr const char* ours =
    R"({"hooks":[{"type":"command","command":"sh ~/.pilloscope/hooks/x"}]})";

// "@O" stands for `ours`; "@N", "@P" and "@S" for the entries add_hooks makes for
// Notification, PostToolUse and Stop.
std::string expand(std::string text) {
    // The expected entries come from entry_for rather than being written out, so the templates
    // follow whatever add_hooks produces for each event.
    const std::pair<std::string, std::string> marks[] = {
        {"@O", ours},
        {"@N", dump_compact(entry_for("Notification"))},
        {"@P", dump_compact(entry_for("PostToolUse"))},
        {"@S", dump_compact(entry_for("Stop"))},
    };
    for (const auto& [mark, json] : marks) {
        // Each search restarts after the inserted JSON, so text just put in is never scanned again
        // for a mark. The marks are handled one after another, @O first.
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), json);
            at += json.size();
        }
    }
    return text;
}

// Parses an expanded template; a failure is reported with the unexpanded template, and an empty
// Json is returned so the case goes on to fail at its comparison rather than stop.
Json parse(const std::string& text) {
    auto value = parse_settings(expand(text));
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

// One edit case: a label for SCOPED_TRACE and the templates of the settings before and after the
// edit.
struct EditCase {
    const char* name;
    const char* before;
    const char* after;
};

// The expected texts fix key order: when hooks is dropped from the middle, the last key moves into
// its slot. For example, a, hooks, b, c becomes a, c, b. Hooks entries, events and a hooks object
// left empty are removed, while values of other shapes stay.
TEST(HookSettings, RemovingKeepsEverythingElseInPlace) {
    const EditCase cases[] = {
        {"hooks in the middle: the last key takes its place",
         R"({"a":1,"hooks":{"Stop":[@O]},"b":2,"c":3})", R"({"a":1,"c":3,"b":2})"},
        {"hooks last: nothing moves", R"({"a":1,"b":2,"hooks":{"Stop":[@O]}})", R"({"a":1,"b":2})"},
        {"hooks first", R"({"hooks":{"Stop":[@O]},"a":1,"b":2})", R"({"b":2,"a":1})"},
        {"hooks alone", R"({"hooks":{"Notification":[@O],"Stop":[@O,@O]}})", R"({})"},
        {"a user's hook and its matcher stay, in order",
         R"({"hooks":{"Stop":[{"matcher":"m","hooks":[{"command":"u1"},)"
         R"({"type":"command","command":"/x/.pilloscope/hooks"},{"command":"u2"}],"n":0}]}})",
         R"({"hooks":{"Stop":[{"matcher":"m","hooks":[{"command":"u1"},{"command":"u2"}],)"
         R"("n":0}]}})"},
        {"emptied entries and events go, under any event name",
         R"({"hooks":{"Stop":[@O,{"hooks":[{"command":"u"}]}],"Custom":[@O],)"
         R"("PreToolUse":[{"hooks":[{"command":"u"}]}]}})",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"u"}]}],)"
         R"("PreToolUse":[{"hooks":[{"command":"u"}]}]}})"},
        {"entries and events that were already empty go too; other shapes stay",
         R"({"hooks":{"A":[],"B":[{"hooks":[],"matcher":"x"}],"C":{},"D":"s",)"
         R"("E":[{"type":"command","command":"~/.pilloscope/hooks"},"text",{"hooks":{}}]}})",
         R"({"hooks":{"C":{},"D":"s",)"
         R"("E":[{"type":"command","command":"~/.pilloscope/hooks"},"text",{"hooks":{}}]}})"},
        {"the folder name anywhere in a command counts; a command that is no string does not",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"/home/u/old.pilloscope/hooksy run"},)"
         R"({"command":["~/.pilloscope/hooks"]},{"command":"~/.pilloscope/hook"}]}]}})",
         R"({"hooks":{"Stop":[{"hooks":[{"command":["~/.pilloscope/hooks"]},)"
         R"({"command":"~/.pilloscope/hook"}]}]}})"},
        {"no hooks key", R"({"a":1})", R"({"a":1})"},
        {"hooks not an object", R"({"hooks":[@O],"a":1})", R"({"hooks":[@O],"a":1})"},
        {"hooks null", R"({"hooks":null})", R"({"hooks":null})"},
        {"top level not an object", R"([{"hooks":{"Stop":[@O]}}])", R"([{"hooks":{"Stop":[@O]}}])"},
    };
    // Both sides go through parse and dump_compact, so only key order and content count, not the
    // spacing of the templates.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json settings = parse(c.before);
        remove_hooks(settings);
        EXPECT_EQ(dump_compact(settings), dump_compact(parse(c.after)));
    }
}

// Each run first removes the program's hooks and then appends an entry for Notification,
// PostToolUse and Stop. Missing events are added at the end, and an event whose value is not an
// array is left alone.
TEST(HookSettings, AddingAppendsOneEntryPerEvent) {
    const EditCase cases[] = {
        {"empty", R"({})", R"({"hooks":{"Notification":[@N],"PostToolUse":[@P],"Stop":[@S]}})"},
        {"hooks added after the last key", R"({"b":1,"a":{"hooks":1}})",
         R"({"b":1,"a":{"hooks":1},"hooks":{"Notification":[@N],"PostToolUse":[@P],)"
         R"("Stop":[@S]}})"},
        {"existing events keep their place and entries; missing ones are appended",
         R"({"a":1,"hooks":{"Stop":[{"matcher":"x","hooks":[{"command":"u"}]}],)"
         R"("PreToolUse":[]},"b":2})",
         R"({"a":1,"hooks":{"Stop":[{"matcher":"x","hooks":[{"command":"u"}]},@S],)"
         R"("Notification":[@N],"PostToolUse":[@P]},"b":2})"},
        {"an earlier program hook is replaced by one at the end; an event holding only ours "
         "goes and comes back at the end",
         R"({"hooks":{"PostToolUse":[@P],"Stop":[@O,{"hooks":[{"command":"u"}]}]}})",
         R"({"hooks":{"Stop":[{"hooks":[{"command":"u"}]},@S],"Notification":[@N],)"
         R"("PostToolUse":[@P]}})"},
        {"an event that is not an array gets nothing",
         R"({"hooks":{"Notification":{"x":1},"Stop":null}})",
         R"({"hooks":{"Notification":{"x":1},"Stop":null,"PostToolUse":[@P]}})"},
        {"hooks holding only ours, not last: removing first moves the last key",
         R"({"hooks":{"Stop":[@O]},"a":1,"b":2})",
         R"({"b":2,"a":1,"hooks":{"Notification":[@N],"PostToolUse":[@P],"Stop":[@S]}})"},
        {"hooks not an object", R"({"hooks":[]})", R"({"hooks":[]})"},
        {"top level not an object", R"([1])", R"([1])"},
        {"top level null", R"(null)", R"(null)"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json settings = parse(c.before);
        add_hooks(settings);
        EXPECT_EQ(dump_compact(settings), dump_compact(parse(c.after)));
        // Running add_hooks on a copy must give an equal value, so adding twice never duplicates
        // an entry.
        Json twice = settings;
        add_hooks(twice);
        EXPECT_EQ(twice, settings);
    }
}

// A hook counts only when the full shape is there: a hooks object, an event array, an entry
// object, its hooks array, and an entry whose command string contains the folder name. An event of
// another shape, such as Notification as an object here, is passed over without stopping the
// search.
TEST(HookSettings, FindsAProgramHookOnlyAlongTheWholePath) {
    struct Case {
        const char* settings;
        bool expected;
    };
    const Case cases[] = {
        {R"({"hooks":{"Stop":[@O]}})", true},
        {R"({"hooks":{"Anything":[{"hooks":[{"command":"u"},{"command":"a.pilloscope/hooksb"}]}]}})",
         true},
        {R"({"hooks":{"Notification":{"x":1},"Stop":[@S]}})", true},
        {R"({})", false},
        {R"([{"hooks":{"Stop":[@O]}}])", false},
        {R"({"hooks":[{"Stop":[@O]}]})", false},
        {R"({"hooks":{"Stop":@O}})", false},
        {R"({"hooks":{"Stop":[[@O]]}})", false},
        {R"({"hooks":{"Stop":[{"hooks":{"a":{"command":"~/.pilloscope/hooks"}}}]}})", false},
        {R"({"hooks":{"Stop":[{"command":"~/.pilloscope/hooks"}]}})", false},
        {R"({"hooks":{"Stop":[{"hooks":[{"command":1}, "~/.pilloscope/hooks"]}]}})", false},
        {R"({"hooks":{"Stop":[{"hooks":[{"command":"~/.pilloscope/hook"}]}]}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(has_hooks(parse(c.settings)), c.expected);
    }
    // Round trip: what add_hooks writes is found by has_hooks, and remove_hooks takes all of it
    // away again.
    Json settings = parse(R"({"a":1})");
    add_hooks(settings);
    EXPECT_TRUE(has_hooks(settings));
    remove_hooks(settings);
    EXPECT_FALSE(has_hooks(settings));
}

} // namespace
} // namespace pilloscope
