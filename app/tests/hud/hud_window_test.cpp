/*
 * Tests how the HUD picks a display and fits itself to it. hud_monitor reads the "display" label
 * from ~/.pilloscope/layout.json and matches it against display names, or "Display N" labels for
 * unnamed displays, falling back to the primary and then the first listed. fit_window then sets
 * the page area to that display and the window over the grown pills. A failed display list yields
 * no display, and no display leaves the geometry untouched.
 */
#include "hud/hud_window.hpp"

#include <gtest/gtest.h>

#include "hud/click_through.hpp"
#include "shell_fixture.hpp"

namespace pilloscope {
namespace {

// Every test display is 1000x800 at the given x on the top edge.
platform::Display display(std::optional<std::string> name, std::int32_t x) {
    platform::Display d;
    d.name = std::move(name);
    d.position = {x, 0};
    d.size = {1000, 800};
    return d;
}

class HudWindow : public test_support::ShellFixture {
protected:
    void layout(std::string_view json) {
        test_support::write_file(home.path() / ".pilloscope/layout.json", json);
    }
    // Unlike the shape helper, this does not clear the recorded calls.
    std::vector<std::string> geometry_calls() {
        fake.wait_idle();
        std::vector<std::string> calls;
        for (auto& call : fake.calls()) {
            if (call.starts_with("set_size") || call.starts_with("set_position") ||
                call.starts_with("set_page_area")) {
                calls.push_back(call);
            }
        }
        return calls;
    }
};

TEST_F(HudWindow, ChoosesTheDisplayByLabelElsePrimaryElseFirst) {
    struct Case {
        const char* name;
        const char* layout; // nullptr: no layout file
        std::vector<platform::Display> displays;
        std::optional<std::size_t> primary;
        std::optional<std::string> label; // nothing: no display
        std::int32_t x = 0;
    };
    auto a = display("A", 0);
    auto b = display("B", 1000);
    auto b2 = display("B", 2000);
    auto unnamed = display(std::nullopt, 1000);
    // Non-string labels are ignored and fall through to the primary. Names match exactly, case
    // included, and among duplicates the first listed wins. An unnamed display is labelled by its
    // 1-based place, so the second is "Display 2". A malformed file counts as no file.
    const Case cases[] = {
        {"no layout file", nullptr, {a, b}, 1, "B", 1000},
        {"layout without display", R"({"arrange":"top"})", {a, b}, 1, "B", 1000},
        {"display is a number", R"({"display":2})", {a, b}, 0, "A", 0},
        {"display is null", R"({"display":null})", {a, b}, 0, "A", 0},
        {"display is an object", R"({"display":{"name":"B"}})", {a, b}, 0, "A", 0},
        {"named display beats primary", R"({"display":"B"})", {a, b}, 0, "B", 1000},
        {"same name twice: first listed", R"({"display":"B"})", {a, b, b2}, 0, "B", 1000},
        {"unnamed chosen by place",
         R"({"display":"Display 2"})",
         {a, unnamed},
         0,
         "Display 2",
         1000},
        {"letter case differs", R"({"display":"b"})", {a, b}, 0, "A", 0},
        {"unnamed primary labelled by place", nullptr, {a, unnamed}, 1, "Display 2", 1000},
        {"no primary: first listed", R"({"display":"gone"})", {a, b}, std::nullopt, "A", 0},
        {"only one display", R"({"display":"B"})", {a}, 0, "A", 0},
        {"no displays", nullptr, {}, std::nullopt, std::nullopt},
        {"malformed layout file", "{not json", {a, b}, 1, "B", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round so one case's layout never leaks into the next.
        std::filesystem::remove(home.path() / ".pilloscope/layout.json");
        if (c.layout) {
            layout(c.layout);
        }
        fake.set_displays(c.displays);
        fake.set_primary(c.primary);
        auto chosen = hud_monitor(app, "main");
        ASSERT_EQ(chosen.has_value(), c.label.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->label, *c.label);
            EXPECT_EQ(chosen->display.position.x, c.x);
        }
    }
}

TEST_F(HudWindow, DisplayListFailureGivesNoDisplayWithoutAskingForThePrimary) {
    fake.set_displays({display("A", 0)});
    fake.set_primary(0);
    // With the list failing, the primary is never asked for.
    fake.fail("displays", "gone");
    EXPECT_FALSE(hud_monitor(app, "main"));
    for (auto& call : fake.calls()) {
        EXPECT_NE(call, "primary_display");
    }
}

TEST_F(HudWindow, FitLaysThePageOverItsDisplayAndTheWindowOverThePills) {
    // The first fit uses the default 1920x1080 display at the origin.
    add_hud_and_display();
    fit_window(app, "main");
    EXPECT_EQ(geometry_calls(),
              (std::vector<std::string>{"set_page_area main 0,0 1920x1080 0,0 1x1"}))
        << "no pills yet";
    fake.clear_calls();
    set_hits(app.states.hits, {{10, 1000, 100, 40}});
    layout(R"({"display":"other"})");
    fake.set_displays({display("other", 1920), display("screen", 0)});
    // The pill grows by 16 to −6,984 132x72 relative to the chosen display at 1920. The part
    // reaches below the 800-pixel page and is left for the platform to cut.
    fit_window(app, "main");
    EXPECT_EQ(geometry_calls(),
              (std::vector<std::string>{"set_page_area main 1920,0 1000x800 -6,984 132x72"}))
        << "the chosen display; the part is cut to the page by the platform";
}

TEST_F(HudWindow, FitIgnoresAFailure) {
    add_hud_and_display();
    // The failed request is still made once and the failure goes unreported.
    fake.fail("set_page_area", "refused");
    fit_window(app, "main");
    EXPECT_EQ(geometry_calls(),
              (std::vector<std::string>{"set_page_area main 0,0 1920x1080 0,0 1x1"}));
}

TEST_F(HudWindow, NoDisplayLeavesTheWindowAlone) {
    add_hud_and_display();
    // With no displays and no primary, fit_window issues no size, position or page-area request.
    fake.set_displays({});
    fake.set_primary(std::nullopt);
    fit_window(app, "main");
    EXPECT_TRUE(geometry_calls().empty());
}

} // namespace
} // namespace pilloscope
