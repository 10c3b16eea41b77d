#include "tray/pulse_thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "refresh/refresh.hpp"
#include "tray/tray_image.hpp"
#include "tray_fixture.hpp"

namespace pilloscope {
namespace {

using test_support::pill;

platform::Image frame(Rgb colour, int i) {
    return tray_image(colour, DiscForm::dot, Ripple::pulsing, i * 0.0625);
}

class Pulse : public test_support::TrayFixture {
protected:
    // One tick on a worker thread, as the pulse thread runs it; the icon it left.
    platform::Image tick() {
        std::thread([&] { pulse_step(app, frames); }).join();
        return fake.tray("loops")->options.icon;
    }
    void pass(const std::vector<LoopStatus>& statuses) {
        std::thread([&] { tray_pass(app, statuses); }).join();
    }
    PulseFrames frames;
};

TEST_F(Pulse, StillWhileNothingPulses) {
    pass({pill("/p/a", State::running)});
    (void)tray_calls();
    tick();
    tick();
    EXPECT_TRUE(tray_calls().empty());
    EXPECT_TRUE(frames.frames.empty());
}

TEST_F(Pulse, ShowsFrameOneFirstAndWrapsAfterSixteen) {
    pass({pill("/p/a", State::done)});
    EXPECT_EQ(tick(), frame(tray_red, 1));
    ASSERT_EQ(frames.frames.size(), 16u);
    for (int i = 0; i < ripple_frames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames.frames[static_cast<std::size_t>(i)], frame(tray_red, i));
    }
    for (int i = 2; i < 16; ++i) {
        tick();
    }
    EXPECT_EQ(tick(), frame(tray_red, 0));
}

TEST_F(Pulse, ANewColourRedrawsTheFramesAndKeepsTheIndex) {
    pass({pill("/p/a", State::done)});
    tick();
    tick();
    pass({pill("/p/a", State::blocked)});
    EXPECT_EQ(fake.tray("loops")->options.icon, disc(36, tray_amber, DiscForm::dot, 20));
    EXPECT_EQ(tick(), frame(tray_amber, 3));
    // Pulsing stops and starts again: the ripple goes on from the next index.
    pass({pill("/p/a", State::idle)});
    tick();
    pass({pill("/p/a", State::blocked)});
    EXPECT_EQ(tick(), frame(tray_amber, 4));
}

// What the icon showed after each of the given ticks, run-length coded: "ripple N" for N
// ticks that each set a ripple frame, "still N" for N ticks under the still dot.
std::vector<std::string> runs(const std::vector<platform::Image>& shown, Rgb colour) {
    const auto still = disc(36, colour, DiscForm::dot, 20);
    std::vector<std::string> out;
    std::string last;
    int count = 0;
    for (const auto& icon : shown) {
        std::string kind = icon == still ? "still" : "ripple";
        if (kind != last && count > 0) {
            out.push_back(last + " " + std::to_string(count));
            count = 0;
        }
        last = kind;
        ++count;
    }
    out.push_back(last + " " + std::to_string(count));
    return out;
}

TEST_F(Pulse, AfterABurstEachRippleIsFollowedByARestOfTheStillDot) {
    pass({pill("/p/a", State::done)});
    (void)tray_calls();
    const int burst = pulse_burst_ripples * ripple_frames;
    // The burst's frames, the ripple it ends in, a rest, a ripple, a rest, and the next frame.
    const int ticks = burst + 15 + pulse_rest_ticks + 16 + pulse_rest_ticks + 1;
    std::vector<platform::Image> shown;
    for (int i = 0; i < ticks; ++i) {
        shown.push_back(tick());
    }
    EXPECT_EQ(runs(shown, tray_red),
              (std::vector<std::string>{"ripple " + std::to_string(burst + 15),
                                        "still " + std::to_string(pulse_rest_ticks), "ripple 16",
                                        "still " + std::to_string(pulse_rest_ticks), "ripple 1"}));
    // A ripple between rests is a whole one, from the dot's edge out.
    const auto after_rest = static_cast<std::size_t>(burst + 15 + pulse_rest_ticks);
    for (int i = 0; i < ripple_frames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[after_rest + static_cast<std::size_t>(i)], frame(tray_red, i));
    }
    // A rest sets the still dot once and then asks the platform nothing: every question is a
    // hop to the main thread.
    fake.wait_idle();
    const auto calls = fake.calls();
    const auto sets = static_cast<std::size_t>(burst + 15 + 1 + 16 + 1 + 1);
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count_if(
                  calls, [](const std::string& c) { return c.starts_with("set_tray_icon"); })),
              sets);
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(calls, "post")), 2 * sets)
        << "hops to the main thread: a has_tray and the icon per icon set, none in a rest";
    EXPECT_GE(pulse_rest_ticks * pulse_tick, std::chrono::seconds(100));
}

TEST_F(Pulse, ANewColourOrAPulseAfterNoneBeginsWithABurstEvenDuringARest) {
    const int through_burst = pulse_burst_ripples * ripple_frames + 16;
    struct Case {
        const char* name;
        std::vector<State> between;
        Rgb colour;
    };
    for (const auto& c :
         std::vector<Case>{{"red to amber", {State::blocked}, tray_amber},
                           {"red, none, red", {State::idle, State::done}, tray_red}}) {
        SCOPED_TRACE(c.name);
        frames = {};
        pass({pill("/p/a", State::done)});
        for (int i = 0; i < through_burst; ++i) {
            tick();
        }
        ASSERT_GT(frames.rest_ticks_left, 0);
        for (State state : c.between) {
            pass({pill("/p/a", state)});
            tick();
        }
        const auto still = disc(36, c.colour, DiscForm::dot, 20);
        for (int i = 0; i < pulse_burst_ripples * ripple_frames; ++i) {
            ASSERT_NE(tick(), still) << "tick " << i;
        }
        pass({pill("/p/a", State::running)});
    }
}

TEST_F(Pulse, NoFrameFollowsTheStillIconThatEndsAPulse) {
    pass({pill("/p/a", State::done)});
    std::atomic<bool> stop{false};
    std::thread ticking([&] {
        while (!stop) {
            pulse_step(app, frames);
        }
    });
    pass({pill("/p/a", State::running)});
    stop = true;
    ticking.join();
    EXPECT_EQ(fake.tray("loops")->options.icon, disc(36, tray_green, DiscForm::dot, 20));
}

TEST_F(Pulse, SkipsTicksWithoutATrayIcon) {
    platform::FakePlatform bare;
    App without{bare, app.core, app.runtime, states, "0.1.5", {}};
    states.tray_pulse.value.colour = tray_red;
    std::thread([&] { pulse_step(without, frames); }).join();
    EXPECT_EQ(frames.index, 0);
}

TEST_F(Pulse, ThreadTicksEveryNinetyMilliseconds) {
    sleeps_left = 3;
    states.tray_pulse.value.colour = tray_red;
    std::thread([&] { pulse_thread(app); }).join();
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"sleep 90", "sleep 90", "sleep 90"}));
    EXPECT_EQ(fake.tray("loops")->options.icon, frame(tray_red, 2));
}

TEST_F(Pulse, ThreadSleepsUntilSomethingPulses) {
    sleeps_left = 3;
    std::thread ticking([&] { pulse_thread(app); });
    // The fake sleeps return at once, so a thread that polled would be through all three.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"sleep 90"});
    pass({pill("/p/a", State::done)});
    ticking.join();
    // The still icon stays for one more tick; then the ripple begins at frame one.
    EXPECT_EQ(std::ranges::count(recorder.take(), "sleep 90"), 2);
    EXPECT_EQ(fake.tray("loops")->options.icon, frame(tray_red, 1));
}

// The thread sleeps through a rest rather than ticking it away: with sleeps that return at
// once, a ticking thread would be through all of them before the look changes.
TEST_F(Pulse, ThreadSleepsThroughARestAndWakesForTheNextLook) {
    const int to_rest = pulse_burst_ripples * ripple_frames + 15 + 1;
    struct Case {
        const char* name;
        std::vector<State> next;
        Rgb colour;
    };
    for (const auto& c :
         std::vector<Case>{{"red to amber", {State::blocked}, tray_amber},
                           {"red, none, red", {State::idle, State::done}, tray_red}}) {
        SCOPED_TRACE(c.name);
        pass({pill("/p/a", State::done)});
        (void)recorder.take();
        sleeps_left = to_rest + 1 + 10;
        std::thread ticking([&] { pulse_thread(app); });
        long slept = 0;
        const auto still = disc(36, tray_red, DiscForm::dot, 20);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            slept += std::ranges::count(recorder.take(), "sleep 90");
            if ((slept >= to_rest && fake.tray("loops")->options.icon == still) ||
                std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(slept, to_rest);
        for (State state : c.next) {
            pass({pill("/p/a", state)});
        }
        ticking.join();
        // Ten ticks of a new burst after the rest, from wherever the index stood.
        const auto shown = fake.tray("loops")->options.icon;
        bool rippling = false;
        for (int i = 0; i < ripple_frames; ++i) {
            rippling = rippling || shown == frame(c.colour, i);
        }
        EXPECT_TRUE(rippling) << "the next look ripples at once";
        pass({pill("/p/a", State::running)});
    }
}

} // namespace
} // namespace pilloscope
