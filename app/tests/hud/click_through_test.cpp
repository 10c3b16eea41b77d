#include "hud/click_through.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "hud/hud_shape.hpp"
#include "shell_fixture.hpp"
#include <pilloscope/platform/command_args.hpp>

namespace pilloscope {
namespace {

TEST(PointerInside, MarginIsTwoPixelsWithEdgesIncluded) {
    struct Case {
        const char* name;
        std::vector<HitRect> rects;
        double x, y;
        bool inside;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"empty list", {}, 0, 0, false},
        {"two left of the left edge", {{100, 100, 50, 20}}, 98, 110, true},
        {"2.5 left of the left edge", {{100, 100, 50, 20}}, 97.5, 110, false},
        {"two below the bottom edge", {{100, 100, 50, 20}}, 120, 122, true},
        {"zero size, corner of the square", {{100, 100, 0, 0}}, 102, 98, true},
        {"zero size, just outside", {{100, 100, 0, 0}}, 102.01, 100, false},
        {"second rectangle matches", {{0, 0, 1, 1}, {500, 500, 10, 10}}, 505, 505, true},
        {"NaN point", {{0, 0, 100, 100}}, nan, 50, false},
        {"NaN rectangle", {{nan, 0, 100, 100}}, 50, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointer_inside(c.rects, c.x, c.y), c.inside);
    }
}

TEST(HitRects, RectsAreArraysOfExactlyFourNumbers) {
    auto call_with = [](std::string_view value_json) {
        return platform::CommandCall{
            "cmd", platform::Json::parse(R"({"v": )" + std::string(value_json) + "}"), "main"};
    };
    EXPECT_EQ(
        read_rects(platform::CommandCall{"set_hits", platform::Json::object(), "main"}, "rects")
            .error(),
        "invalid args `rects` for command `set_hits`");
    EXPECT_EQ(*read_rects(call_with("[]"), "v"), std::vector<HitRect>{});
    EXPECT_EQ(*read_rects(call_with("[[1, 2.5, 3, 4], [0, 0, 1e1, 1]]"), "v"),
              (std::vector<HitRect>{{1, 2.5, 3, 4}, {0, 0, 10, 1}}));
    for (const char* bad : {"[[1, 2, 3]]", "[[1, 2, 3, 4, 5]]", R"([[1, 2, 3, "4"]])",
                            "[[1, 2, 3, null]]", "[1, 2, 3, 4]", R"({"0": [1, 2, 3, 4]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_rects(call_with(bad), "v"));
    }
}

class ClickThrough : public test_support::ShellFixture {
protected:
    void place_hud(platform::Position position, double scale) {
        platform::FakeWindow hud;
        hud.options.label = "main";
        hud.position = position;
        hud.scale_factor = scale;
        fake.put_window("main", hud);
    }
    std::vector<std::string> mode_requests() {
        fake.wait_idle();
        std::vector<std::string> requests;
        for (auto& call : fake.calls()) {
            if (call.starts_with("set_ignore_cursor_events")) {
                requests.push_back(call);
            }
        }
        return requests;
    }
    HitTestState state;
};

TEST_F(ClickThrough, EmptyHitsLetEveryClickThroughFromTheFirstPass) {
    place_hud({0, 0}, 1);
    hit_test_pass(app, state);
    EXPECT_EQ(mode_requests(), std::vector<std::string>{"set_ignore_cursor_events main true"});
}

TEST_F(ClickThrough, PointIsMeasuredFromTheWindowCornerInPagePixels) {
    struct Case {
        const char* name;
        platform::Position corner;
        double scale;
        platform::CursorPosition cursor;
        HitRect rect;
    };
    const Case cases[] = {
        // Scale 2: physical (200, 100) is page (100, 50).
        {"scale two", {0, 0}, 2, {200, 100}, {99, 49, 2, 2}},
        {"display left of the main one", {-1920, 0}, 1, {-1800, 40}, {110, 30, 20, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_calls();
        state = {};
        place_hud(c.corner, c.scale);
        fake.set_cursor(c.cursor);
        set_hits(app.states.hits, {c.rect});
        hit_test_pass(app, state);
        EXPECT_EQ(mode_requests(), std::vector<std::string>{"set_ignore_cursor_events main false"});
        EXPECT_EQ(fake.window("main")->ignore_cursor_events, false);
    }
}

TEST_F(ClickThrough, ModeIsAskedOnlyWhenItChanges) {
    place_hud({0, 0}, 1);
    set_hits(app.states.hits, {{100, 100, 50, 20}});
    fake.set_cursor({110, 110});
    hit_test_pass(app, state);
    hit_test_pass(app, state);
    fake.set_cursor({10, 10});
    hit_test_pass(app, state);
    // The rectangles change under a still pointer: a whole-window drag rectangle.
    set_hits(app.states.hits, {{0, 0, 1920, 1080}});
    hit_test_pass(app, state);
    EXPECT_EQ(mode_requests(), (std::vector<std::string>{
                                   "set_ignore_cursor_events main false",
                                   "set_ignore_cursor_events main true",
                                   "set_ignore_cursor_events main false",
                               }));
}

TEST_F(ClickThrough, FailedQueriesSwitchNothingAndFailedRequestsAreNotRepeated) {
    place_hud({0, 0}, 1);
    for (const char* query : {"cursor_position", "outer_position", "scale_factor"}) {
        SCOPED_TRACE(query);
        fake.fail(query, "unavailable");
        hit_test_pass(app, state);
        EXPECT_TRUE(mode_requests().empty());
        EXPECT_FALSE(state.last.has_value());
        fake.clear_failures();
    }
    fake.fail("set_ignore_cursor_events", "refused");
    hit_test_pass(app, state);
    hit_test_pass(app, state);
    EXPECT_EQ(mode_requests().size(), 1u);
    EXPECT_EQ(state.last, MouseMode::let_through);
}

TEST_F(ClickThrough, TheLoopWaitsForThePointerAfterEachTickAndNoWindowEndsThePass) {
    sleeps_left = 3;
    hit_test_loop(app);
    EXPECT_TRUE(mode_requests().empty());
    EXPECT_EQ(recorder.take(), (std::vector<std::string>{"sleep 30", "sleep 30", "sleep 30"}));
    std::vector<std::string> waits;
    std::ranges::copy_if(fake.calls(), std::back_inserter(waits),
                         [](const std::string& call) { return call.starts_with("wait_for"); });
    // The last sleep says stop, so two waits of at most a second.
    EXPECT_EQ(waits, (std::vector<std::string>{"wait_for_pointer 1000", "wait_for_pointer 1000"}));
}

TEST_F(ClickThrough, WithNoPillsAStillPointerWakesTheLoopOnlyOnceAMinute) {
    struct Case {
        const char* name;
        std::vector<HitRect> rects;
        std::optional<std::string> failure;
        const char* wait;
    };
    const Case cases[] = {
        {"no pills", {}, std::nullopt, "wait_for_pointer 60000"},
        {"a pill", {{100, 100, 50, 20}}, std::nullopt, "wait_for_pointer 1000"},
        // Until the window has been switched once, every second counts.
        {"no pointer yet", {}, "cursor_position", "wait_for_pointer 1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear_calls();
        fake.clear_failures();
        place_hud({0, 0}, 1);
        fake.set_cursor({10, 10});
        set_hits(app.states.hits, c.rects);
        if (c.failure) {
            fake.fail(*c.failure, "unavailable");
        }
        sleeps_left = 2;
        hit_test_loop(app);
        std::vector<std::string> waits;
        std::ranges::copy_if(fake.calls(), std::back_inserter(waits),
                             [](const std::string& call) { return call.starts_with("wait_for"); });
        EXPECT_EQ(waits, std::vector<std::string>{c.wait});
    }
}

TEST_F(ClickThrough, SetHitsCommandReplacesTheListOrFailsAndKeepsIt) {
    place_hud({0, 0}, 1);
    auto result = fake.invoke("main", "set_hits", {{"rects", {{1, 2.5, 3, 4}, {5, 6, 7, 8}}}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    const std::vector<HitRect> stored = {{1, 2.5, 3, 4}, {5, 6, 7, 8}};
    EXPECT_EQ(app.states.hits.value.rects, stored);
    EXPECT_EQ(std::ranges::count(fake.calls(), "wake_pointer_wait"), 1);

    const platform::Json bad[] = {
        {{"rects", {{1, 2, 3}}}},      {{"rects", {{1, 2, 3, 4, 5}}}},
        {{"rects", {{1, 2, "3", 4}}}}, {{"rects", {{1, 2, nullptr, 4}}}},
        {{"rects", "[[1,2,3,4]]"}},    platform::Json::object(),
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.dump());
        auto failed = fake.invoke("main", "set_hits", args);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), platform::argument_error("set_hits", "rects"));
        EXPECT_EQ(app.states.hits.value.rects, stored);
    }
    EXPECT_EQ(std::ranges::count(fake.calls(), "wake_pointer_wait"), 1);
}

TEST(VisibleParts, PillsGrowByTheirGlowAndRoundOutwardInPhysicalPixels) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using R = platform::Rect;
    struct Case {
        const char* name;
        std::vector<HitRect> rects;
        double scale;
        std::vector<R> parts;
    };
    const Case cases[] = {
        {"no pills: nothing shows", {}, 1, {}},
        {"grown by 16 on every side", {{100, 50, 200, 40}}, 1, {{{84, 34}, {232, 72}}}},
        {"scale 2 doubles everything", {{100, 50, 200, 40}}, 2, {{{168, 68}, {464, 144}}}},
        {"fractions round outward", {{10.5, 20.25, 3.5, 1}}, 1, {{{-6, 4}, {36, 34}}}},
        {"negative size counts as none", {{100, 100, -50, -5}}, 1, {{{84, 84}, {32, 32}}}},
        {"a value that is no number is left out",
         {{nan, 0, 1, 1}, {0, 0, inf, 1}, {0, 0, 1, 1}},
         1,
         {{{-16, -16}, {33, 33}}}},
        {"far beyond the pixel range is clamped",
         {{-1e12, 0, 1, 1}},
         1,
         {{{std::numeric_limits<std::int32_t>::min(), -16}, {0, 33}}}},
        {"a scale that makes no sense shows nothing", {{0, 0, 1, 1}}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_parts(c.rects, c.scale), c.parts);
    }
}

TEST_F(ClickThrough, TheVisibleShapeFollowsTheRectanglesAndTheScale) {
    place_hud({0, 0}, 1);
    auto shape_requests = [&] {
        fake.wait_idle();
        std::vector<std::string> requests;
        for (auto& call : fake.calls()) {
            if (call.starts_with("set_visible_shape")) {
                requests.push_back(call);
            }
        }
        fake.clear_calls();
        return requests;
    };
    hit_test_pass(app, state);
    hit_test_pass(app, state);
    EXPECT_EQ(shape_requests(), std::vector<std::string>{"set_visible_shape main []"})
        << "nothing shows before the page reports a pill, and it is asked for once";

    ASSERT_TRUE(fake.invoke("main", "set_hits", {{"rects", {{100, 50, 200, 40}, {0, 0, 1, 1}}}}));
    hit_test_pass(app, state);
    hit_test_pass(app, state);
    EXPECT_EQ(shape_requests(),
              std::vector<std::string>{"set_visible_shape main [84,34 232x72 -16,-16 33x33]"});

    fake.set_cursor({std::nan(""), 0});
    place_hud({0, 0}, 2);
    hit_test_pass(app, state);
    EXPECT_EQ(shape_requests(),
              std::vector<std::string>{"set_visible_shape main [168,68 464x144 -32,-32 66x66]"})
        << "a new scale cuts again, even when the pointer cannot be placed";
}

} // namespace
} // namespace pilloscope
