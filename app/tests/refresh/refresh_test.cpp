/*
 * Tests the refresher. One pass reads the configuration and statuses, fits the HUD page, sends the
 * list as a "loops" event when it differs from the one last recorded as sent, and updates the
 * tray. Each test drives the ShellFixture's app: its recorder logs core and runtime calls, and its
 * fake platform logs platform calls and events. lists_sent and platform_calls_matching wait for
 * the fake to go idle before they read those logs. refresher_thread and git_fetcher_thread loop
 * until the fixture's sleep answers false, so sleeps_left sets how many passes they run.
 */
#include "refresh/refresh.hpp"

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "startup/setup.hpp"

namespace pilloscope {
namespace {

using Log = std::vector<std::string>;

class Refresh : public test_support::ShellFixture {
protected:
    // The payloads of the "loops" events sent so far.
    Log lists_sent() {
        // Waits for the fake to finish its queued work first, so events emitted from posted work
        // are counted as well.
        fake.wait_idle();
        Log lists;
        for (const auto& event : fake.events()) {
            if (event.name == "loops") {
                lists.push_back(event.payload);
            }
        }
        return lists;
    }

    Log platform_calls_matching(std::initializer_list<std::string_view> prefixes) {
        fake.wait_idle();
        Log matching;
        for (auto& call : fake.calls()) {
            for (auto prefix : prefixes) {
                // A call that matched two prefixes would be added once for each; the prefix sets
                // used in this file never overlap.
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
    // Two passes: the fixture's sleep decrements sleeps_left and answers whether it is still above
    // zero, so the first sleep (2 to 1) continues and the second (1 to 0) ends the thread.
    sleeps_left = 2;
    refresher_thread(app);
    // The tray pass reads the configuration for the dismissed count and, when the menu is
    // rebuilt (the first pass), for the editor; the statuses are read once per pass.
    EXPECT_EQ(recorder.take(),
              (Log{"load_config", "read_all", "load_config", "load_config", "sleep 5000",
                   "load_config", "read_all", "load_config", "sleep 5000"}));
    // Sent once: the second pass finds the page holding that list already.
    EXPECT_EQ(lists_sent(), Log{R"(["/p/a","/p/b"])"});
    // Fitted on every pass; the platform answers an unchanged ask without waking its loop.
    EXPECT_EQ(platform_calls_matching({"set_page_area", "has_tray"}),
              (Log{"set_page_area main 0,0 1920x1080 0,0 1x1", "has_tray loops",
                   "set_page_area main 0,0 1920x1080 0,0 1x1", "has_tray loops"}));
}

TEST_F(Refresh, RefresherSendsAListOnlyWhenItDiffersFromTheOneSentLast) {
    struct Pass {
        std::vector<std::string> projects;
        bool sent;
    };
    // Each row is one pass: the list it reads and whether that list must go out. A list equal to
    // the previous one is held back, and that includes two empty lists in a row.
    const Pass passes[] = {
        {{"/p/a"}, true}, {{"/p/a"}, false}, {{"/p/a", "/p/b"}, true},
        {{"/p/b"}, true}, {{"/p/b"}, false}, {{}, true},
        {{}, false},      {{"/p/b"}, true},
    };
    std::size_t count = 0;
    for (const auto& pass : passes) {
        projects = pass.projects;
        refresher_pass(app);
        // count is the running total of lists expected so far; for example, it is 2 after the
        // third row and 5 after the last.
        count += pass.sent ? 1 : 0;
        auto lists = lists_sent();
        ASSERT_EQ(lists.size(), count) << "after the pass over " << pass.projects.size();
        // The last list sent equals this pass's list even when this pass sent nothing, because a
        // held-back list equals the one before it.
        EXPECT_EQ(lists.back(), platform::Json(pass.projects).dump());
    }
}

TEST_F(Refresh, AListThatDidNotGoOutIsSentByTheNextPass) {
    projects = {"/p/a"};
    // The first pass's emit fails, so its list must not count as sent; once the failure is
    // cleared, the second pass sends the same list, and only that one is logged.
    fake.fail("emit", "no pages");
    refresher_pass(app);
    fake.clear_failures();
    refresher_pass(app);
    EXPECT_EQ(lists_sent(), Log{R"(["/p/a"])"});
}

TEST_F(Refresh, APushedListIsSentEvenWhenUnchangedAndCountsAsSent) {
    add_tray();
    projects = {"/p/a"};
    refresher_pass(app);
    // push_now sends even an unchanged list and records it as sent, so the pass that follows stays
    // quiet.
    push_now(app);
    EXPECT_EQ(lists_sent().size(), 2u) << "a command's list is always sent";
    refresher_pass(app);
    EXPECT_EQ(lists_sent().size(), 2u) << "the page holds the pushed list";
    // The pass compares with the pushed list: /p/a differs from the pushed /p/b, so the final pass
    // sends it.
    projects = {"/p/b"};
    push_now(app);
    projects = {"/p/a"};
    refresher_pass(app);
    EXPECT_EQ(lists_sent(), (Log{R"(["/p/a"])", R"(["/p/a"])", R"(["/p/b"])", R"(["/p/a"])"}));
}

// Whatever makes the page start from nothing makes the next refresh send its list.
TEST_F(Refresh, APageThatStartedAfreshOrWasLostGetsTheUnchangedListAgain) {
    struct Case {
        const char* what;
        std::function<void()> lose;
    };
    const Case cases[] = {
        {"the page asks for the list, as it does on every load",
         [this] { ASSERT_TRUE(fake.invoke("main", "get_status")); }},
        {"the web process of the HUD's page ends",
         [this] {
             ASSERT_TRUE(setup_app(app));
             fake.lose_page("main");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Forgets the recorded list, so each case starts as though nothing had been sent, whatever
        // the previous case left behind.
        states.list_sent.value.json.reset();
        fake.clear_calls();
        add_hud_and_display();
        projects = {"/p/a"};
        // before absorbs the events the previous case left in the fake, because only the fake's
        // calls are cleared between cases.
        std::size_t before = lists_sent().size();
        refresher_pass(app);
        refresher_pass(app);
        ASSERT_EQ(lists_sent().size(), before + 1);
        c.lose();
        refresher_pass(app);
        EXPECT_EQ(lists_sent().size(), before + 2);
        refresher_pass(app);
        EXPECT_EQ(lists_sent().size(), before + 2) << "only the first list after the loss";
    }
}

TEST_F(Refresh, RefresherSendsAnEmptyListWithoutWindowOrTray) {
    refresher_pass(app);
    auto events = fake.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "[]");
    EXPECT_TRUE(platform_calls_matching({"displays", "set_page_area"}).empty());
}

TEST_F(Refresh, EmitFailureDoesNotStopThePass) {
    add_tray();
    fake.fail("emit", "no pages");
    refresher_pass(app);
    // The tray update still runs after the emit has failed.
    EXPECT_EQ(platform_calls_matching({"has_tray"}), Log{"has_tray loops"});
}

TEST_F(Refresh, GitFetcherFetchesEachProjectInTurnEveryFiveMinutes) {
    projects = {"/p/one", "/p/two", "/p/three"};
    sleeps_left = 2;
    git_fetcher_thread(app);
    // Each round reloads the configuration, fetches every project in order and then sleeps for
    // five minutes, so a changed project list takes effect in the next round.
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
    // The list is read and sent before the spawn. run_spawned makes the spawned tray update run
    // inline; that update reads the configuration and statuses again, then the configuration twice
    // more.
    EXPECT_EQ(recorder.take(), (Log{"load_config", "read_all", "spawn refresh_tray", "load_config",
                                    "read_all", "load_config", "load_config"}));
    ASSERT_EQ(fake.events().size(), 1u);
    EXPECT_EQ(fake.events()[0].payload, R"(["/p/a"])");
}

TEST_F(Refresh, RefreshTrayReadsNothingWithoutTheTrayIcon) {
    run_spawned = true;
    refresh_tray(app);
    // Without a tray icon the spawned body logs nothing after its spawn.
    EXPECT_EQ(recorder.take(), Log{"spawn refresh_tray"});
    add_tray();
    refresh_tray(app);
    EXPECT_EQ(recorder.take(),
              (Log{"spawn refresh_tray", "load_config", "read_all", "load_config", "load_config"}));
    EXPECT_TRUE(fake.events().empty()) << "a tray update sends no event";
}

TEST_F(Refresh, AThreadThatCannotStartEndsTheProgram) {
    // The threadsafe style runs the death statement in a freshly started process, which death
    // tests need when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    app.runtime.spawn = [](std::string_view,
                           std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected("Resource temporarily unavailable");
    };
    // A spawn that fails ends the process with status 101 and one line that carries the system's
    // error text.
    EXPECT_EXIT(refresh_tray(app), ::testing::ExitedWithCode(101),
                "^failed to spawn thread: Resource temporarily unavailable\n$");
}

} // namespace
} // namespace pilloscope
