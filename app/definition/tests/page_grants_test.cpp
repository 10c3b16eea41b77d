/*
 * Checks the page grants built from the permission catalogue, the access check page_may_call that
 * reads them, and its helpers glob_matches, command_key and is_builtin_command. The fixture builds
 * the grants fresh for each test; the first test pins down the exact allow list, the second drives
 * page_may_call through window labels and command keys, and the third edits the grants to show how
 * a denial and the own-commands flag change the answers.
 */
#include "pilloscope/definition/page_grants.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

class PageGrantsTest : public ::testing::Test {
protected:
    // Rebuilt for each test, so the edits in DenialsAndCheckedOwnCommandsApply stay inside that
    // test.
    PageGrants grants = build_page_grants(build_permission_catalogue());
};

TEST_F(PageGrantsTest, AllowExactlyTheDefaultSetsWithCloseAndDragging) {
    std::vector<std::string> keys;
    for (const auto& [key, entries] : grants.allowed_commands) {
        SCOPED_TRACE(key);
        keys.push_back(key);
        // Each allowed key has exactly one entry: unscoped, naming the four window label patterns
        // in sorted order, and limited to local pages.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].scope_id.has_value());
        EXPECT_EQ(entries[0].window_patterns,
                  (std::vector<std::string>{"about", "dialog-*", "main", "settings"}));
        EXPECT_TRUE(entries[0].webview_patterns.empty());
        EXPECT_EQ(entries[0].context, PageContext::local);
    }
    // Keys come out in sorted map order; no updater key appears, and no window key other than
    // close and start_dragging.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"plugin:app|name", "plugin:app|version",
                                        "plugin:event|listen", "plugin:event|unlisten",
                                        "plugin:window|close", "plugin:window|start_dragging"}));
    EXPECT_TRUE(grants.denied_commands.empty());
    EXPECT_TRUE(grants.command_scopes.empty());
    EXPECT_TRUE(grants.global_scopes.empty());
    // While this flag is false, commands that are not built-in pass without any grant lookup,
    // which the last group of cases below relies on.
    EXPECT_FALSE(grants.own_commands_checked);
}

TEST_F(PageGrantsTest, AccessByWindowLabelAndOperation) {
    struct Case {
        const char* label;
        const char* key;
        bool allowed;
    };
    const Case cases[] = {
        // What the pages use, from the four kinds of window.
        {"main", "plugin:event|listen", true},
        {"main", "plugin:event|unlisten", true},
        {"about", "plugin:app|version", true},
        {"about", "plugin:window|close", true},
        {"settings", "plugin:window|close", true},
        {"settings", "plugin:window|start_dragging", true},
        {"dialog-3", "plugin:window|start_dragging", true},
        {"dialog-0", "plugin:app|name", true},
        {"dialog-17", "plugin:event|listen", true},
        {"dialog-", "plugin:window|close", true},
        // Labels that only look like ours.
        {"mainx", "plugin:event|listen", false},
        {"about2", "plugin:app|version", false},
        {"xmain", "plugin:event|listen", false},
        {"Main", "plugin:event|listen", false},
        {"dialog", "plugin:window|close", false},
        {"xdialog-3", "plugin:window|close", false},
        {"", "plugin:app|version", false},
        {"settings ", "plugin:window|close", false},
        // Setters the native side performs but pages may not.
        {"main", "plugin:window|set_size", false},
        {"main", "plugin:window|set_position", false},
        {"main", "plugin:window|set_ignore_cursor_events", false},
        {"main", "plugin:window|hide", false},
        {"main", "plugin:window|show", false},
        {"about", "plugin:window|set_focus", false},
        {"dialog-1", "plugin:window|center", false},
        // The update facility is driven by native code only.
        {"main", "plugin:updater|check", false},
        {"about", "plugin:updater|download", false},
        {"settings", "plugin:updater|install", false},
        {"dialog-0", "plugin:updater|download_and_install", false},
        // Unknown or malformed built-in keys.
        {"main", "plugin:window|", false},
        {"main", "plugin:event|emit", false},
        {"main", "plugin:core:event|listen", false},
        {"main", "plugin:", false},
        // The program's own commands are open to every page.
        {"main", "get_status", true},
        {"dialog-2", "dialog_answer", true},
        {"mainx", "dismiss_loop", true},
        {"", "save_settings", true},
    };
    // Labels must match a pattern as a whole: "dialog-" matches "dialog-*", but "dialog",
    // "xdialog-3" and "settings " do not.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.key);
        EXPECT_EQ(page_may_call(grants, c.key, c.label), c.allowed);
    }
}

TEST_F(PageGrantsTest, DenialsAndCheckedOwnCommandsApply) {
    // A denial for close that names only the settings window is enough for close from about to be
    // refused, while start_dragging from about stays allowed.
    grants.denied_commands["plugin:window|close"].push_back(
        GrantEntry{std::nullopt, {"settings"}, {}, PageContext::local});
    EXPECT_FALSE(page_may_call(grants, "plugin:window|close", "about"));
    EXPECT_TRUE(page_may_call(grants, "plugin:window|start_dragging", "about"));

    // Once own commands are checked, get_status needs a grant like a built-in key, and the grants
    // hold none for it.
    grants.own_commands_checked = true;
    EXPECT_FALSE(page_may_call(grants, "get_status", "main"));
}

TEST(GlobMatches, WholeLabelsWithStars) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "mainx", false},
        {"main", "mai", false},
        {"dialog-*", "dialog-", true},
        {"dialog-*", "dialog-42", true},
        {"dialog-*", "dialog", false},
        {"*", "", true},
        {"*", "anything", true},
        {"", "", true},
        {"", "x", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "aXbY", false},
        {"*-*", "dialog-3", true},
        {"**", "x", true},
    };
    // '*' matches any run of characters, including none; "a*b*c" on "abcbc" takes a, an empty run,
    // b, then "cb", then c, and "**" behaves like "*".
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
        EXPECT_EQ(glob_matches(c.pattern, c.label), c.matches);
    }
}

TEST(CommandKey, DropsTheCorePrefix) {
    // A "core:" prefix on the group is dropped and the rest is joined as
    // "plugin:<group>|<command>"; a group without it, like updater, is used as it stands.
    EXPECT_EQ(command_key("core:window", "start_dragging"), "plugin:window|start_dragging");
    EXPECT_EQ(command_key("updater", "check"), "plugin:updater|check");
    // Keys in plugin form count as built-in; bare names such as get_status are the program's own
    // commands.
    EXPECT_TRUE(is_builtin_command("plugin:app|version"));
    EXPECT_FALSE(is_builtin_command("get_status"));
}

} // namespace
} // namespace pilloscope
