/*
 * Tests the HUD's click-through handling. The set_hits command reads pill rectangles from the
 * page, stores them and reshapes the window. The input shape grows each pill by hit_margin and the
 * visible shape by pill_glow. The window is placed over the bounding box of the glow parts, while
 * the page area keeps the display's place and size. The fake platform records each request as a
 * string that the tests compare; read_rects, grown_parts and bounding_box are also checked alone.
 */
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

TEST(HitRects, RectsAreArraysOfExactlyFourNumbers) {
    // Wraps the value under key "v" so one helper can feed every input shape to read_rects.
    auto call_with = [](std::string_view value_json) {
        return platform::CommandCall{
            "cmd", platform::Json::parse(R"({"v": )" + std::string(value_json) + "}"), "main"};
    };
    // A missing key gives the standard argument error naming the key and the command.
    EXPECT_EQ(
        read_rects(platform::CommandCall{"set_hits", platform::Json::object(), "main"}, "rects")
            .error(),
        "invalid args `rects` for command `set_hits`");
    EXPECT_EQ(*read_rects(call_with("[]"), "v"), std::vector<HitRect>{});
    // Integers, fractions and exponent forms such as 1e1 are all accepted as numbers.
    EXPECT_EQ(*read_rects(call_with("[[1, 2.5, 3, 4], [0, 0, 1e1, 1]]"), "v"),
              (std::vector<HitRect>{{1, 2.5, 3, 4}, {0, 0, 10, 1}}));
    // Three or five members, a string, a null, a flat array and an object in place of the list are
    // each refused.
    for (const char* bad : {"[[1, 2, 3]]", "[[1, 2, 3, 4, 5]]", R"([[1, 2, 3, "4"]])",
                            "[[1, 2, 3, null]]", "[1, 2, 3, 4]", R"({"0": [1, 2, 3, 4]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(read_rects(call_with(bad), "v"));
    }
}

class ClickThrough : public test_support::ShellFixture {
protected:
    // The only display sits at x 1920, so global positions and page-relative parts differ visibly
    // in the expected strings.
    void SetUp() override {
        platform::FakeWindow hud;
        hud.options.label = "main";
        fake.put_window("main", hud);
        platform::Display display;
        display.position = {1920, 0};
        display.size = {1920, 1080};
        fake.set_displays({display});
        fake.set_primary(0);
    }
    // The shape and page-area requests since the last look.
    std::vector<std::string> shape_calls() {
        // Waits first so pending requests are recorded, and clears afterwards so each call returns
        // only new requests.
        fake.wait_idle();
        std::vector<std::string> requests;
        for (auto& call : fake.calls()) {
            if (call.starts_with("set_input_shape") || call.starts_with("set_visible_shape") ||
                call.starts_with("set_page_area")) {
                requests.push_back(call);
            }
        }
        fake.clear_calls();
        return requests;
    }
};

TEST_F(ClickThrough, TheWindowTakesThePointerOverThePillsAndCoversOnlyThemWithTheirGlow) {
    struct Case {
        const char* name;
        const char* rects;
        std::vector<std::string> calls;
    };
    // Pill 100,50 200x40 grows by 2 to 98,48 204x44 and by 16 to 84,34 232x72. The second pill's
    // height 30.5 rounds outward to 35 and 63. The box runs from 84 to 1616 and from 34 to 1047,
    // giving 1532x1013. With no pills the shapes are empty and the window shrinks to 1x1.
    const Case cases[] = {
        {"no pills: a one-pixel window that takes nothing",
         "[]",
         {"set_input_shape main []", "set_visible_shape main []",
          "set_page_area main 1920,0 1920x1080 0,0 1x1"}},
        {"one pill: the margin is 2 px, the glow 16 px",
         "[[100, 50, 200, 40]]",
         {"set_input_shape main [98,48 204x44]", "set_visible_shape main [84,34 232x72]",
          "set_page_area main 1920,0 1920x1080 84,34 232x72"}},
        {"two pills: the window spans both, the shapes cut each",
         "[[100, 50, 200, 40], [1500, 1000, 100, 30.5]]",
         {"set_input_shape main [98,48 204x44 1498,998 104x35]",
          "set_visible_shape main [84,34 232x72 1484,984 132x63]",
          "set_page_area main 1920,0 1920x1080 84,34 1532x1013"}},
        {"a drag reports the whole page, which the window then covers",
         "[[0, 0, 1920, 1080]]",
         {"set_input_shape main [-2,-2 1924x1084]", "set_visible_shape main [-16,-16 1952x1112]",
          "set_page_area main 1920,0 1920x1080 -16,-16 1952x1112"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = fake.invoke("main", "set_hits", {{"rects", platform::Json::parse(c.rects)}});
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(shape_calls(), c.calls);
    }
}

TEST_F(ClickThrough, TheWindowStandsOverItsPillsOnTheDesktop) {
    ASSERT_TRUE(fake.invoke("main", "set_hits", {{"rects", {{100, 50, 200, 40}}}}));
    fake.wait_idle();
    auto hud = fake.window("main");
    // The window's desktop position is the display's x plus the part's x, 1920+84, and the part's
    // y, 34.
    EXPECT_EQ(hud->position, (platform::Position{1920 + 84, 34}));
    EXPECT_EQ(hud->size, (platform::Size{232, 72}));
    EXPECT_EQ(hud->page_area, (platform::Rect{{1920, 0}, {1920, 1080}}))
        << "the page keeps the display's size and place";
}

TEST_F(ClickThrough, SetHitsCommandReplacesTheListOrFailsAndKeepsIt) {
    // A valid list answers null and replaces the stored rects.
    auto result = fake.invoke("main", "set_hits", {{"rects", {{1, 2.5, 3, 4}, {5, 6, 7, 8}}}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    const std::vector<HitRect> stored = {{1, 2.5, 3, 4}, {5, 6, 7, 8}};
    EXPECT_EQ(app.states.hits.value.rects, stored);
    (void)shape_calls();

    const platform::Json bad[] = {
        {{"rects", {{1, 2, 3}}}},      {{"rects", {{1, 2, 3, 4, 5}}}},
        {{"rects", {{1, 2, "3", 4}}}}, {{"rects", {{1, 2, nullptr, 4}}}},
        {{"rects", "[[1,2,3,4]]"}},    platform::Json::object(),
    };
    // Each refused shape fails with the same argument error and leaves the stored list untouched.
    for (const auto& args : bad) {
        SCOPED_TRACE(args.dump());
        auto failed = fake.invoke("main", "set_hits", args);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), platform::argument_error("set_hits", "rects"));
        EXPECT_EQ(app.states.hits.value.rects, stored);
    }
    EXPECT_TRUE(shape_calls().empty()) << "a refused list leaves the shapes alone";
}

TEST_F(ClickThrough, RefusedShapesStillFitTheWindowAndNoWindowAsksNothing) {
    // Both shape requests fail, yet the page-area request still follows with the fitted box.
    fake.fail("set_input_shape", "refused");
    fake.fail("set_visible_shape", "refused");
    ASSERT_TRUE(fake.invoke("main", "set_hits", {{"rects", {{100, 50, 200, 40}}}}));
    auto calls = shape_calls();
    EXPECT_EQ(calls.back(), "set_page_area main 1920,0 1920x1080 84,34 232x72");

    fake.clear_failures();
    // Once the window is closed, shape_hud makes no requests at all.
    ASSERT_TRUE(fake.close("main"));
    fake.wait_idle();
    fake.clear_calls();
    shape_hud(app);
    EXPECT_TRUE(shape_calls().empty());
}

TEST(GrownParts, RectanglesGrowOnEverySideAndRoundOutward) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    using R = platform::Rect;
    struct Case {
        const char* name;
        std::vector<HitRect> rects;
        double reach;
        std::vector<R> parts;
    };
    // Fractions: 10.5−16 floors to −6 and 20.25−16 to 4. The right edge is 30, giving width 36,
    // and the bottom 37.25 rounds up to 38, giving height 34. A negative size is treated as zero,
    // leaving a 32x32 square. NaN or infinite rects are dropped. An edge beyond the int32 range
    // clamps to the minimum, and width becomes 0.
    const Case cases[] = {
        {"no pills: nothing", {}, 16, {}},
        {"grown by the glow", {{100, 50, 200, 40}}, pill_glow, {{{84, 34}, {232, 72}}}},
        {"grown by the margin", {{100, 50, 200, 40}}, hit_margin, {{{98, 48}, {204, 44}}}},
        {"fractions round outward", {{10.5, 20.25, 3.5, 1}}, 16, {{{-6, 4}, {36, 34}}}},
        {"negative size counts as none", {{100, 100, -50, -5}}, 16, {{{84, 84}, {32, 32}}}},
        {"a value that is no number is left out",
         {{nan, 0, 1, 1}, {0, 0, inf, 1}, {0, 0, 1, 1}},
         16,
         {{{-16, -16}, {33, 33}}}},
        {"far beyond the pixel range is clamped",
         {{-1e12, 0, 1, 1}},
         16,
         {{{std::numeric_limits<std::int32_t>::min(), -16}, {0, 33}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grown_parts(c.rects, c.reach), c.parts);
    }
}

// The union of 100,10 10x10 and −20,50 5x100 spans −20 to 110 and 10 to 150, so 130x140.
TEST(BoundingBox, HoldsEveryPart) {
    using R = platform::Rect;
    EXPECT_EQ(bounding_box({}), std::nullopt);
    EXPECT_EQ(bounding_box({R{{5, 6}, {7, 8}}}), (R{{5, 6}, {7, 8}}));
    EXPECT_EQ(bounding_box({R{{100, 10}, {10, 10}}, R{{-20, 50}, {5, 100}}}),
              (R{{-20, 10}, {130, 140}}));
    const auto low = std::numeric_limits<std::int32_t>::min();
    const auto high = std::numeric_limits<std::int32_t>::max();
    // The span from the int32 minimum to one past the maximum is 2^32, one more than uint32 can
    // hold, so the width is clamped.
    EXPECT_EQ(bounding_box({R{{low, 0}, {1, 1}}, R{{high, 0}, {1, 1}}}),
              (R{{low, 0}, {std::numeric_limits<std::uint32_t>::max(), 1}}))
        << "a box wider than any window is cut to the widest";
}

} // namespace
} // namespace pilloscope
