/*
 * Tests the command table through the fake shell. It checks which names resolve and that each name
 * appears once. It checks that argument checks reject bad input before any side effect, and that
 * keys a command does not read are ignored. It checks that each command and its answer reach the
 * page observer, and what a second launch does to the main window and the tray.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include <pilloscope/platform/command_args.hpp>

#include "shell_fixture.hpp"
#include "startup/setup.hpp"

namespace pilloscope {
namespace {

using Commands = test_support::ShellFixture;

// The answer follows `projects` as it is at the call, from main or settings alike: an empty array
// first, then the one path set.
TEST_F(Commands, GetStatusAnswersTheListAsSentInLoops) {
    EXPECT_EQ(fake.invoke("main", "get_status"), platform::CommandResult(platform::Json::array()));
    projects = {"/p/a"};
    EXPECT_EQ(fake.invoke("settings", "get_status"),
              platform::CommandResult(platform::Json::array({"/p/a"})));
}

TEST_F(Commands, UnknownNamesGetTheShellsNotFoundError) {
    // Changed case, a trailing space, an empty name or a hyphen for an underscore must each miss,
    // so lookup is exact.
    for (const char* name : {"Get_status", "get_status ", "", "refresh-loop", "Refresh_loop"}) {
        SCOPED_TRACE(name);
        auto answer = fake.invoke("main", name);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "command " + std::string(name) + " not found");
    }
}

TEST_F(Commands, TheTableHoldsEachCommandOnce) {
    std::vector<std::string_view> names;
    for (const auto& entry : command_table()) {
        names.push_back(entry.name);
    }
    // Sorting first makes the check independent of table order, and comparing whole lists fails on
    // a duplicate, a missing or an extra name.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "dialog_answer", "dialog_shown", "dialog_spec", "dismiss_loop",
                         "focus_project", "get_layout", "get_settings", "get_status", "open_config",
                         "open_site", "refresh_loop", "save_layout", "save_settings", "set_hits",
                         "set_session_hooks"}));
}

TEST_F(Commands, AMissingOrMistypedArgumentFailsBeforeAnythingRuns) {
    struct Row {
        const char* command;
        const char* args;
        const char* key;
    };
    // Each row names the key argument_error must report: absent, wrongly cased, of the wrong type,
    // null, or for idleHours a fraction, a string or a number written in float form.
    const Row rows[] = {
        {"refresh_loop", "{}", "id"},
        {"refresh_loop", R"({"ID": "/p/a"})", "id"},
        {"refresh_loop", R"({"id": 12})", "id"},
        {"refresh_loop", R"({"id": null})", "id"},
        {"dismiss_loop", "{}", "id"},
        {"dismiss_loop", R"({"id": true})", "id"},
        {"focus_project", R"({"id": ["/p/a"]})", "id"},
        {"focus_project", R"({"id": {"id": "/p/a"}})", "id"},
        {"set_hits", "{}", "rects"},
        {"set_hits", R"({"rects": [[1, 2, 3]]})", "rects"},
        {"save_layout", R"({"Layout": {}})", "layout"},
        {"save_settings", R"({"idleHours": 12, "editor": "Zed"})", "sessions"},
        {"save_settings", R"({"sessions": 1, "idleHours": 12, "editor": "Zed"})", "sessions"},
        {"save_settings", R"({"sessions": true, "idleHours": 12.5, "editor": "Zed"})", "idleHours"},
        {"save_settings", R"({"sessions": true, "idleHours": "12", "editor": "Zed"})", "idleHours"},
        {"save_settings", R"({"sessions": true, "idleHours": 1e2, "editor": "Zed"})", "idleHours"},
        {"save_settings", R"({"sessions": true, "idleHours": 12.0, "editor": "Zed"})", "idleHours"},
        {"save_settings",
         R"({"sessions": true, "idleHours": 9223372036854775808, "editor": "Zed"})", "idleHours"},
        {"save_settings", R"({"sessions": true, "idleHours": 12})", "editor"},
        {"save_settings", R"({"sessions": true, "idleHours": 12, "editor": null})", "editor"},
        {"set_session_hooks", R"({"on": "true"})", "on"},
        {"dialog_shown", R"({"height": "120"})", "height"},
        {"dialog_answer", R"({"ok": 1})", "ok"},
    };
    // A watched project exists, so a rejected dismiss or focus cannot come from an unknown id.
    projects = {"/p/a"};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        auto answer = fake.invoke("main", row.command, platform::Json::parse(row.args));
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), platform::argument_error(row.command, row.key));
        EXPECT_EQ(recorder.take(), std::vector<std::string>{})
            << "nothing read, fetched or spawned";
    }
    // Checked after all rows: no rejected call emitted an event or dismissed an id.
    EXPECT_TRUE(fake.events().empty());
    EXPECT_TRUE(dismissed.empty());
}

TEST_F(Commands, KeysACommandDoesNotReadAreIgnored) {
    projects = {"/p/a"};
    // Extra keys of any type, even ones another command reads, do not disturb the call: /p/a is
    // dismissed and the answer is null.
    auto answer =
        fake.invoke("main", "dismiss_loop", {{"id", "/p/a"}, {"rects", 3}, {"idleHours", 12.5}});
    EXPECT_EQ(answer, platform::CommandResult(platform::Json(nullptr)));
    EXPECT_TRUE(dismissed.contains("/p/a"));
    EXPECT_EQ(fake.invoke("main", "set_hits", {{"rects", platform::Json::array()}, {"id", 1}}),
              platform::CommandResult(platform::Json(nullptr)));
}

TEST_F(Commands, AnswersAreObservedWithTheirCommand) {
    std::vector<std::string> seen;
    platform::PageSetup pages;
    // The observer sees each command before its answer, with the window label and the arguments or
    // the error object as JSON; an unknown name given no arguments shows as {}.
    pages.observe = [&](std::string_view kind, std::string_view name, std::string_view window,
                        const platform::Json& data) {
        seen.push_back(fmt::format("{} {} {} {}", kind, name, window, data.dump()));
    };
    fake.set_page_setup(std::move(pages));
    (void)fake.invoke("main", "dismiss_loop", {{"id", "/gone"}});
    (void)fake.invoke("main", "nothing");
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"(command dismiss_loop main {"id":"/gone"})",
                        R"(answer dismiss_loop main {"error":"not a watched loop or session"})",
                        "command nothing main {}",
                        R"(answer nothing main {"error":"command nothing not found"})"}));
}

TEST_F(Commands, SecondLaunchShowsAndFocusesMainThenRefreshesTheTray) {
    add_hud_and_display();
    ASSERT_TRUE(fake.hide("main"));
    // The arguments and working folder passed to on_second_instance do not change the outcome:
    // main is shown and focused and a tray refresh is spawned.
    on_second_instance(app, {"ignored"}, "/elsewhere");
    auto window = fake.window("main");
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"spawn refresh_tray"});

    // With main closed, a second launch still refreshes the tray but makes no show or focus call.
    ASSERT_TRUE(fake.close("main"));
    // Clearing the call log first limits the later scan to what the second launch did.
    fake.clear_calls();
    on_second_instance(app, {}, "/");
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"spawn refresh_tray"});
    for (auto& call : fake.calls()) {
        EXPECT_FALSE(call.starts_with("show") || call.starts_with("focus")) << call;
    }
}

} // namespace
} // namespace pilloscope
