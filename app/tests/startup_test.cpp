/*
 * Runs the whole start-up through run_program against a harness whose hooks are lambdas: instance
 * claim, platform factory, assets, context build, monitor and runtime. Every hook that matters
 * records a step in a Recorder, so tests compare the exact order of start-up steps. On "ready" the
 * harness's trace posts a task to the fake platform that copies its call log and exits the event
 * loop with status 0. Each test swaps one hook to cover a second launch, a missing window, the
 * tray's first look, a quit from the menu, the stack-size thread helper, and every fatal path,
 * which must exit with 101 after one stderr line.
 */
#include "startup.hpp"

#include <gtest/gtest.h>

#include <pilloscope/platform/fake_platform.hpp>

#include "shell_fixture.hpp"
#include "startup_thread.hpp"

namespace pilloscope {
namespace {

using Log = std::vector<std::string>;

// A program on a fresh fake platform. The test sees its steps, the platform's calls up to
// the end of setup, and the threads it starts; the program quits once setup is done.
struct StartupHarness {
    testing::Recorder steps;
    Log platform_calls;
    // Set by make_platform and owned by the unique_ptr handed to the program; it stays null when
    // the program never asks for a platform.
    platform::FakePlatform* fake = nullptr;
    // Runs on the fresh fake after its display is set and before the program gets it, so a test
    // can arm failures such as fail("create_window", ...) ahead of setup.
    std::function<void(platform::FakePlatform&)> before_start = [](platform::FakePlatform&) {};
    Program program;

    // The lambdas capture this, so the harness has to stay where it was built while the program
    // runs.
    StartupHarness() {
        program.claim_instance = [this](std::string_view identifier)
            -> std::expected<std::optional<InstanceListener>, std::string> {
            steps.add("claim " + std::string(identifier));
            // A listener in the optional marks this as the first instance; calling it records
            // "listen", which the expected order puts right after "built".
            return std::optional<InstanceListener>([this](auto) { steps.add("listen"); });
        };
        program.make_platform =
            [this]() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
            auto made = std::make_unique<platform::FakePlatform>();
            fake = made.get();
            // One 1920x1080 display made primary is why the first test expects main fitted to
            // "1920x1080" at "0,0".
            platform::Display screen;
            screen.size = {1920, 1080};
            fake->set_displays({screen});
            fake->set_primary(0);
            before_start(*fake);
            return made;
        };
        program.assets = [] { return AssetTable(); };
        program.build_context = [](AssetTable assets) {
            return build_app_context(std::move(assets));
        };
        // The real helper, so setup runs on a separately started thread with the requested stack,
        // as the StartupThread test checks.
        program.run_with_stack = run_with_stack;
        program.monitor.load_config = [] { return Config{}; };
        program.monitor.read_all = [](const Config&) { return std::vector<LoopStatus>{}; };
        program.monitor.project_paths = [](const Config&) { return std::vector<std::string>{}; };
        program.monitor.git_fetch = [](std::string_view) {};
        program.monitor.to_json = [](const std::vector<LoopStatus>&) { return "[]"; };
        program.runtime.sleep = [](std::chrono::milliseconds) { return false; };
        // Records "thread <name>" and drops the function, so no background work ever runs in these
        // tests; a test can return an error for one name to break start-up.
        program.runtime.spawn = [this](std::string_view what,
                                       std::function<void()>) -> std::expected<void, std::string> {
            steps.add("thread " + std::string(what));
            return {};
        };
        // Every step name goes into steps; the post on "ready" lets run_program return 0 once
        // setup is done.
        program.trace = [this](std::string_view step) {
            steps.add(std::string(step));
            if (step == "ready") {
                // Behind every task setup queued, so the snapshot includes them.
                (void)fake->post([this] {
                    platform_calls = fake->calls();
                    fake->exit(0);
                });
            }
        };
    }
};

TEST(Startup, RunsItsStepsInOrderAndQuitsWithStatusZero) {
    testing::TempFolder home;
    // Pointing HOME at a fresh TempFolder keeps the run away from the real home directory.
    setenv("HOME", home.path().c_str(), 1);
    StartupHarness harness;
    EXPECT_EQ(run_program(harness.program), 0);
    EXPECT_EQ(harness.steps.take(),
              (Log{"single_instance", "updater", "menu_builder", "menu_listener", "command_handler",
                   "setup", "assets", "context", "claim dev.pilloscope.pilloscope", "built",
                   "listen", "thread git_fetcher", "thread hit_test", "thread pulse",
                   "thread hooks_offer", "thread update_timer", "thread refresher", "ready"}));

    // Setup on the platform: the window from the definition, the application menu, then
    // main raised and fitted before the tray icon exists.
    Log interesting;
    // Keeps only calls starting with one of the six prefixes, in the order the platform saw them;
    // no call matches two of them.
    for (auto& call : harness.platform_calls) {
        for (std::string_view prefix : {"create_window", "set_app_menu", "raise_above_panels",
                                        "set_size", "set_position", "create_tray"}) {
            if (call.starts_with(prefix)) {
                interesting.push_back(call);
            }
        }
    }
    // raise_above_panels comes before create_tray, but set_size and set_position come after it.
    EXPECT_EQ(interesting,
              (Log{"create_window main", "set_app_menu", "raise_above_panels main",
                   "create_tray loops", "set_size main 1920x1080", "set_position main 0,0"}))
        << "the fit is queued, so it lands after the tray icon";
}

TEST(Startup, TrayStartsGreyWithTheProductNameAndTheEmptyMenu) {
    StartupHarness harness;
    std::optional<platform::FakeTray> tray;
    // Replacing trace drops the harness's snapshot post, so this hook reads the tray and exits the
    // loop itself.
    harness.program.trace = [&](std::string_view step) {
        if (step == "ready") {
            tray = harness.fake->tray("loops");
            harness.fake->exit(0);
        }
    };
    EXPECT_EQ(run_program(harness.program), 0);
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->options.tooltip, "Pilloscope");
    EXPECT_EQ(tray->options.icon.width, 36u);
    // Byte (18 * 36 + 9) * 4 = 2628 is the red channel of the pixel at row 18, column 9 of the
    // 36-pixel-wide RGBA icon.
    EXPECT_EQ(tray->options.icon.rgba[(18 * 36 + 9) * 4], 0x8E) << "grey ring";
    ASSERT_FALSE(tray->options.menu.entries.empty());
    EXPECT_EQ(tray->options.menu.entries.front().text, "No loops or sessions found");
    EXPECT_FALSE(tray->options.menu.entries.front().enabled);
    // The menu starts with a disabled placeholder and ends with the "quit" entry that the menu
    // test clicks.
    EXPECT_EQ(tray->options.menu.entries.back().id, "quit");
}

TEST(Startup, WithoutTheWindowTheTrayAndAllThreadsStillStart) {
    StartupHarness harness;
    Log threads;
    harness.program.build_context = [](AssetTable assets) {
        auto context = build_app_context(std::move(assets));
        // With no window in the definition nothing is raised, yet the same six threads as in the
        // first test are still spawned.
        context.definition.windows.clear();
        return context;
    };
    EXPECT_EQ(run_program(harness.program), 0);
    for (auto& step : harness.steps.take()) {
        if (step.starts_with("thread ")) {
            threads.push_back(step);
        }
    }
    EXPECT_EQ(threads.size(), 6u);
    for (auto& call : harness.platform_calls) {
        EXPECT_FALSE(call.starts_with("raise_above_panels")) << call;
    }
}

TEST(Startup, ALaterLaunchHandsOverAndEndsWithZero) {
    StartupHarness harness;
    harness.program.claim_instance =
        [](std::string_view) -> std::expected<std::optional<InstanceListener>, std::string> {
        // An empty optional means the claim was not won, so run_program returns 0 without calling
        // make_platform and fake stays null.
        return std::optional<InstanceListener>();
    };
    EXPECT_EQ(run_program(harness.program), 0);
    EXPECT_EQ(harness.fake, nullptr) << "no platform, window or tray is made";
}

TEST(Startup, QuitFromTheTrayMenuEndsWithZero) {
    StartupHarness harness;
    harness.program.trace = [&](std::string_view step) {
        if (step == "ready") {
            // Clicking "quit" at "ready" must be enough on its own to end the loop with status 0.
            harness.fake->click_menu("quit");
        }
    };
    EXPECT_EQ(run_program(harness.program), 0);
}

TEST(StartupThread, RunsTheWorkOnItsOwnThreadOrReportsTheSystemsError) {
    std::thread::id worker;
    ASSERT_TRUE(run_with_stack(startup_stack_size, [&] { worker = std::this_thread::get_id(); }));
    EXPECT_NE(worker, std::this_thread::get_id());
    // A one-byte stack is refused, and the error carries the system's message text.
    auto refused = run_with_stack(1, [] {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid argument");
}

// Every failure before setup has returned writes one line and ends with status 101.
TEST(StartupDeathTest, FatalPathsWriteTheirLineAndExitWith101) {
    // The "threadsafe" style re-runs the test binary for each child, which suits a program that
    // starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(StartupHarness&)> break_it;
        const char* line;
    };
    // Each case breaks one hook, and its line is a regex anchored at both ends, so stderr must
    // hold exactly that one line.
    const Case cases[] = {
        {"start-up thread cannot be made",
         [](StartupHarness& h) {
             h.program.run_with_stack =
                 [](std::size_t, std::function<void()>) -> std::expected<void, std::string> {
                 return std::unexpected("Resource temporarily unavailable");
             };
         },
         "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$"},
        {"definition cannot be built",
         [](StartupHarness& h) {
             h.program.build_context = [](AssetTable) -> AppContext {
                 throw std::runtime_error("bad definition");
             };
         },
         "^failed to create the application context\n$"},
        {"single-instance guard fails",
         [](StartupHarness& h) {
             h.program.claim_instance = [](std::string_view)
                 -> std::expected<std::optional<InstanceListener>, std::string> {
                 return std::unexpected("/tmp/x is not a private folder of this user");
             };
         },
         "^error while running Pilloscope: /tmp/x is not a private folder of this user\n$"},
        {"no display",
         [](StartupHarness& h) {
             h.program.make_platform =
                 []() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
                 return std::unexpected("cannot open the X display :0");
             };
         },
         "^error while running Pilloscope: cannot open the X display :0\n$"},
        {"window cannot be made",
         [](StartupHarness& h) {
             // fail(name, message) makes that fake call fail with message, and the program's error
             // line quotes it.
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
             // A tray failure is reported with its own "Failed to setup app" prefix instead of
             // "error while running Pilloscope".
             h.before_start = [](platform::FakePlatform& f) { f.fail("create_tray", "no bus"); };
         },
         "^Failed to setup app: no bus\n$"},
        {"background thread cannot start",
         [](StartupHarness& h) {
             h.program.runtime.spawn =
                 [](std::string_view what,
                    std::function<void()>) -> std::expected<void, std::string> {
                 // Only "pulse" fails, so the threads before it are spawned first.
                 if (what == "pulse") {
                     return std::unexpected("Resource temporarily unavailable");
                 }
                 return {};
             };
         },
         "^failed to spawn thread: Resource temporarily unavailable\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With trace set to nullptr nothing exits the loop on "ready"; if run_program ever
        // returned, _Exit(0) would end the child with 0 and fail the 101 check.
        EXPECT_EXIT(
            {
                StartupHarness harness;
                harness.program.trace = nullptr;
                c.break_it(harness);
                (void)run_program(harness.program);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(101), c.line);
    }
}

} // namespace
} // namespace pilloscope
