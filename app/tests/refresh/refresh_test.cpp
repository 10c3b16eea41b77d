#include "refresh/refresh.hpp"

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace pilloscope {
namespace {

using Log = std::vector<std::string>;

class Refresh : public test_support::ShellFixture {
protected:
    Log platform_calls_matching(std::initializer_list<std::string_view> prefixes) {
        fake.wait_idle();
        Log matching;
        for (auto& call : fake.calls()) {
            for (auto prefix : prefixes) {
                if (call.starts_with(prefix)) {
                    matching.push_back(call);
                }
            }
        }
        return matching;
    }
};

TEST_F(Refresh, RefresherPassFitsReadsSendsAndUpdatesTheTrayEveryFiveSeconds) {
    add_hud_and_display();
    add_tray();
    projects = {"/p/a", "/p/b"};
    sleeps_left = 2;
    refresher_thread(app);
    // The tray pass reads the configuration for the dismissed count and, when the menu is
    // rebuilt (the first pass), for the editor; the statuses are read once per pass.
    EXPECT_EQ(recorder.take(),
              (Log{"load_config", "read_all", "load_config", "load_config", "sleep 5000",
                   "load_config", "read_all", "load_config", "sleep 5000"}));
    auto events = fake.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "loops");
    EXPECT_EQ(events[0].payload, R"(["/p/a","/p/b"])");
    // Fitted once: the second pass finds the window covering its display already.
    EXPECT_EQ(platform_calls_matching({"set_size", "has_tray"}),
              (Log{"set_size main 1920x1080", "has_tray loops", "has_tray loops"}));
}

TEST_F(Refresh, RefresherSendsAnEmptyListWithoutWindowOrTray) {
    refresher_pass(app);
    auto events = fake.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "[]");
    EXPECT_TRUE(platform_calls_matching({"displays", "set_size"}).empty());
}

TEST_F(Refresh, EmitFailureDoesNotStopThePass) {
    add_tray();
    fake.fail("emit", "no pages");
    refresher_pass(app);
    EXPECT_EQ(platform_calls_matching({"has_tray"}), Log{"has_tray loops"});
}

TEST_F(Refresh, GitFetcherFetchesEachProjectInTurnEveryFiveMinutes) {
    projects = {"/p/one", "/p/two", "/p/three"};
    sleeps_left = 2;
    git_fetcher_thread(app);
    EXPECT_EQ(recorder.take(),
              (Log{"load_config", "git_fetch /p/one", "git_fetch /p/two", "git_fetch /p/three",
                   "sleep 300000", "load_config", "git_fetch /p/one", "git_fetch /p/two",
                   "git_fetch /p/three", "sleep 300000"}));
}

TEST_F(Refresh, PushNowSendsOnTheCallersThreadThenStartsATrayUpdate) {
    add_tray();
    projects = {"/p/a"};
    run_spawned = true;
    push_now(app);
    EXPECT_EQ(recorder.take(), (Log{"load_config", "read_all", "spawn refresh_tray", "load_config",
                                    "read_all", "load_config", "load_config"}));
    ASSERT_EQ(fake.events().size(), 1u);
    EXPECT_EQ(fake.events()[0].payload, R"(["/p/a"])");
}

TEST_F(Refresh, RefreshTrayReadsNothingWithoutTheTrayIcon) {
    run_spawned = true;
    refresh_tray(app);
    EXPECT_EQ(recorder.take(), Log{"spawn refresh_tray"});
    add_tray();
    refresh_tray(app);
    EXPECT_EQ(recorder.take(),
              (Log{"spawn refresh_tray", "load_config", "read_all", "load_config", "load_config"}));
    EXPECT_TRUE(fake.events().empty()) << "a tray update sends no event";
}

TEST_F(Refresh, AThreadThatCannotStartEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    app.runtime.spawn = [](std::string_view,
                           std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected("Resource temporarily unavailable");
    };
    EXPECT_EXIT(refresh_tray(app), ::testing::ExitedWithCode(101),
                "^failed to spawn thread: Resource temporarily unavailable\n$");
}

} // namespace
} // namespace pilloscope
