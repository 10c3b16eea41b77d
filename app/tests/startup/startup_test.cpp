/*
 * Tests run_application. It claims the single instance, builds the context and the platform,
 * creates the HUD window, the menu and the tray, starts five background threads and runs the event
 * loop. StartupHarness fills every Startup hook with recording lambdas. Its spawn keeps thread
 * bodies without running them; once the fifth is kept it calls after_setup, which by default posts
 * an exit so the loop ends after setup's queued work. Tests then inspect the recorder or the fake
 * platform's calls, or run a kept body through run_thread, whose pass ends at the first sleep
 * because the harness's sleep answers false.
 */
#include "startup/startup.hpp"

#include <gtest/gtest.h>

#include <pilloscope/platform/fake_platform.hpp>

#include "dialogs/dialog_queue.hpp"
#include "shell_fixture.hpp"
#include "startup/startup_thread.hpp"

namespace pilloscope {
namespace {

using Log = std::vector<std::string>;

// A program on a fresh fake platform. Every outside function it is given records its call;
// the background threads it starts are kept, not run, and the program quits once the fifth
// has been started (the end of setup).
struct StartupHarness {
    test_support::Recorder calls;
    platform::FakePlatform* fake = nullptr;
    std::vector<std::function<void()>> threads;
    // Set when the guard's listen is called; calling it acts as a later launch handing over.
    platform::InstanceGuard::Callback second_launch;
    // Runs on each new fake before it is returned, so a test can make platform calls fail.
    std::function<void(platform::FakePlatform&)> before_start = [](platform::FakePlatform&) {};
    // Queued behind whatever setup queued, so that has run when the program ends.
    std::function<void(platform::FakePlatform&)> after_setup = [](platform::FakePlatform& f) {
        (void)f.post([&f] { f.exit(0); });
    };
    std::vector<std::string> projects = {"/p/one"};
    Startup startup;

    StartupHarness() {
        // Returning a hold means this launch owns the instance. Its listen keeps the callback, and
        // its release is logged.
        startup.claim_instance = [this](std::string_view identifier)
            -> std::expected<std::optional<InstanceHold>, std::string> {
            calls.add("claim " + std::string(identifier));
            InstanceHold hold;
            hold.listen = [this](platform::InstanceGuard::Callback callback) {
                calls.add("listen");
                second_launch = std::move(callback);
            };
            hold.release = [this] { calls.add("release"); };
            return hold;
        };
        startup.make_platform =
            [this]() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
            calls.add("platform");
            auto made = std::make_unique<platform::FakePlatform>();
            // Keeps a pointer to the platform handed to startup, for after_setup and the tests to
            // use.
            fake = made.get();
            // One primary 1920x1080 display, which is where the page area 0,0 1920x1080 in the
            // expectations comes from.
            platform::Display screen;
            screen.size = {1920, 1080};
            fake->set_displays({screen});
            fake->set_primary(0);
            before_start(*fake);
            return made;
        };
        startup.assets = [this] {
            calls.add("assets");
            return AssetTable();
        };
        startup.build_context = [this](AssetTable assets) {
            calls.add("context");
            return build_app_context(std::move(assets));
        };
        startup.run_with_stack = run_with_stack;
        // The core's own functions under the temporary HOME, but for those the tests count.
        startup.core = core_functions();
        startup.core.load_config = [this] {
            calls.add("load_config");
            Config config;
            config.projects = projects;
            return config;
        };
        startup.core.read_all = [this](const Config&) {
            calls.add("read_all");
            return std::vector<LoopStatus>{};
        };
        startup.core.project_paths = [](const Config& config) { return config.projects; };
        startup.core.git_fetch = [this](std::string_view folder) {
            calls.add("git_fetch " + std::string(folder));
        };
        startup.core.list_json = [](const std::vector<LoopStatus>&) {
            return platform::Json::array();
        };
        startup.runtime.sleep = [this](std::chrono::milliseconds pause) {
            calls.add("sleep " + std::to_string(pause.count()));
            // Always false, so every periodic body returns after its first sleep.
            return false;
        };
        startup.runtime.spawn =
            [this](std::string_view,
                   std::function<void()> body) -> std::expected<void, std::string> {
            threads.push_back(std::move(body));
            // The fifth spawn marks the end of setup. A sixth spawn, such as the tray update after
            // a later launch, does not call after_setup again.
            if (threads.size() == 5) {
                after_setup(*fake);
            }
            return {};
        };
    }

    // Runs the kept thread body on the test's thread; its passes end at the first sleep.
    // Returns what it asked of the core and the runtime, then what it asked of the platform.
    Log run_thread(std::size_t index) {
        (void)calls.take();
        // Clears earlier platform calls, so the result holds only this body's effects.
        fake->clear_calls();
        threads.at(index)();
        fake->wait_idle();
        Log effects = calls.take();
        for (auto& call : fake->calls()) {
            // post entries only show work being queued, not what that work did, so they are left
            // out.
            if (call != "post") {
                effects.push_back(call);
            }
        }
        return effects;
    }
};

// Keeps, in log order, the entries that start with any of the prefixes; break stops an entry from
// being added once for each prefix it matches.
Log starting_with(const Log& log, std::initializer_list<std::string_view> prefixes) {
    Log matching;
    for (const auto& entry : log) {
        for (auto prefix : prefixes) {
            if (entry.starts_with(prefix)) {
                matching.push_back(entry);
                break;
            }
        }
    }
    return matching;
}

TEST(Startup, ClaimsTheInstanceFirstBuildsTheWindowBeforeTheTrayAndQuitsWithZero) {
    const test_support::TempHome home;
    StartupHarness harness;
    // The order is: claim first, then assets and context before the platform exists, then listen,
    // one load_config, and release after the loop has ended.
    EXPECT_EQ(run_application(harness.startup), 0);
    EXPECT_EQ(harness.calls.take(), (Log{"claim dev.pilloscope.pilloscope", "assets", "context",
                                         "platform", "listen", "load_config", "release"}))
        << "the guard is released only after the event loop has ended";

    // The window from the definition and the application menu, then main raised, shaped and
    // fitted (no pills yet: it takes no pointer) before the tray icon exists.
    EXPECT_EQ(starting_with(harness.fake->calls(),
                            {"create_window", "set_app_menu", "raise_above_panels",
                             "set_input_shape", "set_page_area", "create_tray", "exit"}),
              (Log{"create_window main", "set_app_menu", "raise_above_panels main",
                   "set_input_shape main []", "set_page_area main 0,0 1920x1080 0,0 1x1",
                   "create_tray loops", "exit 0"}));
}

TEST(Startup, ALaterLaunchHandsOverBeforeAnythingIsMade) {
    StartupHarness harness;
    harness.startup.claim_instance =
        [&](std::string_view) -> std::expected<std::optional<InstanceHold>, std::string> {
        harness.calls.add("claim");
        // An empty optional means another instance holds the guard, and run_application returns 0
        // without making anything.
        return std::optional<InstanceHold>();
    };
    EXPECT_EQ(run_application(harness.startup), 0);
    EXPECT_EQ(harness.calls.take(), Log{"claim"}) << "no definition, platform, window or tray";
}

// Each thread is told by what its first pass does.
TEST(Startup, StartsTheFiveThreadsInTheirOrder) {
    // A HOME of its own, so that the hooks offer has not been made there yet.
    const test_support::TempHome home;
    StartupHarness harness;
    ASSERT_EQ(run_application(harness.startup), 0);
    ASSERT_EQ(harness.threads.size(), 5u);

    // Thread 0 fetches each project, then sleeps five minutes.
    EXPECT_EQ(starting_with(harness.run_thread(0), {"git_fetch", "sleep"}),
              (Log{"git_fetch /p/one", "sleep 300000"}))
        << "git fetcher";
    EXPECT_EQ(harness.run_thread(1), Log{"sleep 90"}) << "tray pulse";
    // Dialog labels count up across the whole process.
    std::string offer = "create_window dialog-" + std::to_string(NEXT_DIALOG.load());
    EXPECT_EQ(starting_with(harness.run_thread(2), {"sleep", "create_window dialog-"}),
              (Log{"sleep 3000", offer}))
        << "hooks offer";
    EXPECT_EQ(harness.run_thread(3), Log{"sleep 20000"}) << "update timer";
    // The emit is listed after the sleep because run_thread returns recorder entries first and
    // platform calls after them.
    EXPECT_EQ(starting_with(harness.run_thread(4), {"read_all", "emit", "sleep"}),
              (Log{"read_all", "sleep 5000", "emit loops"}))
        << "refresher";
}

TEST(Startup, PagesGetTheDefinitionsPolicyAndScriptsAndWindowsItsIcon) {
    const AppContext definition = build_app_context(AssetTable());
    // Both settings of inject_page_scripts are tried: the policy always reaches the page setup,
    // the scripts only when injection is on.
    for (bool inject : {true, false}) {
        SCOPED_TRACE(inject);
        StartupHarness harness;
        harness.startup.build_context = [inject](AssetTable assets) {
            auto context = build_app_context(std::move(assets));
            context.definition.inject_page_scripts = inject;
            return context;
        };
        ASSERT_EQ(run_application(harness.startup), 0);
        auto setup = harness.fake->page_setup();
        EXPECT_EQ(setup.content_security_policy,
                  definition.definition.security.content_security_policy);
        EXPECT_EQ(setup.scripts, inject ? definition.page_scripts : Log{});
        auto icon = harness.fake->default_window_icon();
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->rgba, std::vector<std::uint8_t>(definition.default_window_icon.rgba.begin(),
                                                        definition.default_window_icon.rgba.end()));
        EXPECT_EQ(
            starting_with(harness.fake->calls(), {"set_default_window_icon", "create_window"}),
            (Log{"set_default_window_icon 32x32", "create_window main"}));
    }
}

TEST(Startup, TrayStartsGreyWithTheProductNameAndTheEmptyMenu) {
    StartupHarness harness;
    std::optional<platform::FakeTray> tray;
    // The tray is read here, after setup has made it; the exit is posted so setup's own step ends
    // first.
    harness.after_setup = [&](platform::FakePlatform& fake) {
        tray = fake.tray("loops");
        // Queued, so that the start-up step has ended before the harness goes.
        (void)fake.post([&fake] { fake.exit(0); });
    };
    EXPECT_EQ(run_application(harness.startup), 0);
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->options.tooltip, "Pilloscope");
    EXPECT_EQ(tray->options.icon.width, 36u);
    // Pixel (9, 18) in a 36-wide RGBA image starts at byte (18*36+9)*4 = 2628, its red byte.
    EXPECT_EQ(tray->options.icon.rgba[(18 * 36 + 9) * 4], 0x8E) << "grey ring";
    ASSERT_FALSE(tray->options.menu.entries.empty());
    EXPECT_EQ(tray->options.menu.entries.front().text, "No loops or sessions found");
    EXPECT_FALSE(tray->options.menu.entries.front().enabled);
    EXPECT_EQ(tray->options.menu.entries.back().id, "quit");
}

TEST(Startup, WithoutTheWindowTheTrayAndAllThreadsStillStart) {
    StartupHarness harness;
    harness.startup.build_context = [](AssetTable assets) {
        auto context = build_app_context(std::move(assets));
        // With no window definitions nothing is raised, but the tray and all five threads are
        // still made.
        context.definition.windows.clear();
        return context;
    };
    EXPECT_EQ(run_application(harness.startup), 0);
    EXPECT_EQ(harness.threads.size(), 5u);
    auto calls = harness.fake->calls();
    EXPECT_EQ(starting_with(calls, {"raise_above_panels", "create_tray"}),
              Log{"create_tray loops"});
}

TEST(Startup, ALaterLaunchShowsAndFocusesTheHudAndRefreshesTheTray) {
    StartupHarness harness;
    ASSERT_EQ(run_application(harness.startup), 0);
    ASSERT_TRUE(harness.second_launch);
    // main is hidden first, so the later launch must show it again.
    ASSERT_TRUE(harness.fake->hide("main"));
    harness.fake->clear_calls();
    harness.second_launch({"--anything"}, "/elsewhere");
    EXPECT_EQ(starting_with(harness.fake->calls(), {"show", "focus"}),
              (Log{"show main", "focus main"}));
    EXPECT_TRUE(harness.fake->window("main")->visible);
    // The sixth thread is the tray update the later launch spawns.
    EXPECT_EQ(harness.threads.size(), 6u) << "one more thread: the tray update";
}

TEST(Startup, QuitFromTheTrayMenuEndsWithZeroSaysSoAndReleasesTheGuard) {
    StartupHarness harness;
    harness.startup.stopping = [&] { harness.calls.add("stopping"); };
    // The click replaces the default posted exit, so the loop ends through the program's own quit
    // path.
    harness.after_setup = [](platform::FakePlatform& fake) { fake.click_menu("quit"); };
    EXPECT_EQ(run_application(harness.startup), 0);
    const Log calls = harness.calls.take();
    // stopping and release are the last two calls, in that order.
    EXPECT_EQ(Log(calls.end() - 2, calls.end()), (Log{"stopping", "release"}));
}

// Up means working: the byte that ends an update's handover waits for the user's loops and
// sessions read once and handed to the page and the tray, not only for the windows and the
// tray icon to exist.
TEST(Startup, TheProgramIsUpOnceItsFirstRefreshHasReachedThePageAndTheTray) {
    StartupHarness harness;
    // One running loop, so the first refresh has something to hand to the page and the tray.
    harness.startup.core.read_all = [](const Config&) {
        LoopStatus loop;
        loop.project = "one";
        loop.state = State::running;
        return std::vector<LoopStatus>{loop};
    };
    std::vector<Log> seen_when_up;
    harness.startup.started = [&](const App&) { harness.calls.add("started"); };
    // up captures the platform calls made by the time it fires.
    harness.startup.up = [&](const App&) { seen_when_up.push_back(harness.fake->calls()); };
    ASSERT_EQ(run_application(harness.startup), 0);
    // Setup alone never fires up, because the refresher body has only been kept, not run.
    EXPECT_TRUE(seen_when_up.empty()) << "windows, tray and set-up alone are not up";
    ASSERT_EQ(harness.threads.size(), 5u);
    harness.fake->clear_calls();
    (void)harness.run_thread(4);
    ASSERT_EQ(seen_when_up.size(), 1u);
    EXPECT_EQ(
        starting_with(seen_when_up[0], {"emit", "set_tray"}),
        (Log{"emit loops", "set_tray_icon loops", "set_tray_menu loops", "set_tray_tooltip loops"}))
        << "the page's list and the tray's look and menu, before the program says it is up";
}

TEST(StartupThread, RunsTheWorkOnItsOwnThreadOrReportsTheSystemsError) {
    std::thread::id worker;
    // The work runs on a new thread, not the caller's.
    ASSERT_TRUE(run_with_stack(startup_stack_size, [&] { worker = std::this_thread::get_id(); }));
    EXPECT_NE(worker, std::this_thread::get_id());
    // The system refuses a 1-byte stack, and its error text is passed through.
    auto refused = run_with_stack(1, [] {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid argument");
}

// Every failure before setup has returned writes one line and ends with status 101.
TEST(StartupDeathTest, FatalPathsWriteTheirLineAndExitWith101) {
    // Death tests run in a freshly started process; the threadsafe style is needed when threads
    // may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(StartupHarness&)> break_it;
        const char* line;
    };
    // Each case breaks one step, and the line's prefix shows the stage: making the start-up
    // thread, building the context, running (instance, display, window, menu, event loop), tray
    // setup, or a background spawn.
    const Case cases[] = {
        {"start-up thread cannot be made",
         [](StartupHarness& h) {
             h.startup.run_with_stack =
                 [](std::size_t, std::function<void()>) -> std::expected<void, std::string> {
                 return std::unexpected("Resource temporarily unavailable");
             };
         },
         "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$"},
        {"definition cannot be built",
         [](StartupHarness& h) {
             h.startup.build_context = [](AssetTable) -> AppContext {
                 throw std::runtime_error("bad definition");
             };
         },
         "^failed to create the application context\n$"},
        {"single-instance guard fails",
         [](StartupHarness& h) {
             h.startup.claim_instance =
                 [](std::string_view) -> std::expected<std::optional<InstanceHold>, std::string> {
                 return std::unexpected("/tmp/x is not a private folder of this user");
             };
         },
         "^error while running Pilloscope: /tmp/x is not a private folder of this user\n$"},
        {"no display",
         [](StartupHarness& h) {
             h.startup.make_platform =
                 []() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
                 return std::unexpected("cannot open the X display :0");
             };
         },
         "^error while running Pilloscope: cannot open the X display :0\n$"},
        {"window cannot be made",
         [](StartupHarness& h) {
             h.before_start = [](platform::FakePlatform& f) { f.fail("create_window", "no"); };
         },
         "^error while running Pilloscope: no\n$"},
        {"application menu cannot be built",
         [](StartupHarness& h) {
             h.before_start = [](platform::FakePlatform& f) { f.fail("set_app_menu", "menu"); };
         },
         "^error while running Pilloscope: menu\n$"},
        {"event loop cannot run",
         [](StartupHarness& h) {
             h.before_start = [](platform::FakePlatform& f) { f.fail("run", "loop"); };
         },
         "^error while running Pilloscope: loop\n$"},
        {"tray icon cannot be made",
         [](StartupHarness& h) {
             h.before_start = [](platform::FakePlatform& f) { f.fail("create_tray", "no bus"); };
         },
         "^Failed to setup app: no bus\n$"},
        {"background thread cannot start",
         [](StartupHarness& h) {
             h.startup.runtime.spawn =
                 [&h](std::string_view,
                      std::function<void()> body) -> std::expected<void, std::string> {
                 h.threads.push_back(std::move(body));
                 // The third spawn fails after two threads were kept.
                 if (h.threads.size() == 3) {
                     return std::unexpected("Resource temporarily unavailable");
                 }
                 return {};
             };
         },
         "^failed to spawn thread: Resource temporarily unavailable\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // If run_application returns, _Exit(0) ends the child with status 0, so the check for
        // status 101 fails; _Exit skips destructors and atexit handlers.
        EXPECT_EXIT(
            {
                StartupHarness harness;
                c.break_it(harness);
                (void)run_application(harness.startup);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(101), c.line);
    }
}

} // namespace
} // namespace pilloscope
