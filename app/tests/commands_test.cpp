/*
 * Tests the command layer through the fake shell. get_status mirrors `projects`, names must match
 * exactly, and a second launch refreshes the tray each time but shows and focuses main only while
 * it exists.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include "setup.hpp"
#include "shell_fixture.hpp"

namespace pilloscope {
namespace {

using Commands = testing::ShellFixture;

TEST_F(Commands, GetStatusAnswersTheListAsSentInLoops) {
    EXPECT_EQ(fake.invoke("main", "get_status"), platform::CommandResult(platform::Json::array()));
    projects = {"/p/a"};
    EXPECT_EQ(fake.invoke("settings", "get_status"),
              platform::CommandResult(platform::Json::array({"/p/a"})));
}

TEST_F(Commands, UnknownNamesGetTheShellsNotFoundError) {
    // refresh_loop is among the names that must miss, so this command set answers it as unknown.
    for (const char* name : {"Get_status", "get_status ", "", "refresh_loop"}) {
        SCOPED_TRACE(name);
        auto answer = fake.invoke("main", name);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "command " + std::string(name) + " not found");
    }
}

TEST_F(Commands, SecondLaunchShowsAndFocusesMainThenRefreshesTheTray) {
    add_hud_and_display();
    ASSERT_TRUE(fake.hide("main"));
    on_second_instance(app, {"ignored"}, "/elsewhere");
    auto window = fake.window("main");
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"spawn refresh_tray"});

    // After main is closed, the tray refresh still spawns, but no show or focus call is made.
    ASSERT_TRUE(fake.close("main"));
    fake.clear_calls();
    on_second_instance(app, {}, "/");
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"spawn refresh_tray"});
    for (auto& call : fake.calls()) {
        EXPECT_FALSE(call.starts_with("show") || call.starts_with("focus")) << call;
    }
}

} // namespace
} // namespace pilloscope
