#include "hud/hud_window.hpp"

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace pilloscope {
namespace {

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
    std::vector<std::string> geometry_calls() {
        fake.wait_idle();
        std::vector<std::string> calls;
        for (auto& call : fake.calls()) {
            if (call.starts_with("set_size") || call.starts_with("set_position")) {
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
    fake.fail("displays", "gone");
    EXPECT_FALSE(hud_monitor(app, "main"));
    for (auto& call : fake.calls()) {
        EXPECT_NE(call, "primary_display");
    }
}

TEST_F(HudWindow, FitSetsSizeThenPositionOnlyWhenTheWindowDiffers) {
    add_hud_and_display();
    fit_window(app, "main");
    EXPECT_EQ(geometry_calls(),
              (std::vector<std::string>{"set_size main 1920x1080", "set_position main 0,0"}));
    fake.clear_calls();
    fit_window(app, "main");
    EXPECT_TRUE(geometry_calls().empty()) << "already covers its display";

    // One pixel off in any of the four values sets both again.
    const platform::Position positions[] = {{1, 0}, {0, 1}, {0, 0}, {0, 0}};
    const platform::Size sizes[] = {{1920, 1080}, {1920, 1080}, {1919, 1080}, {1920, 1081}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        platform::FakeWindow hud = *fake.window("main");
        hud.position = positions[i];
        hud.size = sizes[i];
        fake.put_window("main", hud);
        fake.clear_calls();
        fit_window(app, "main");
        EXPECT_EQ(geometry_calls().size(), 2u);
    }
}

TEST_F(HudWindow, FitSetsAnywayWhenTheGeometryCannotBeReadAndIgnoresFailures) {
    add_hud_and_display();
    fake.put_window("main", [] {
        platform::FakeWindow w;
        w.size = {1920, 1080};
        return w;
    }());
    fake.fail("outer_position", "unknown");
    fake.fail("set_size", "refused");
    fit_window(app, "main");
    EXPECT_EQ(geometry_calls(),
              (std::vector<std::string>{"set_size main 1920x1080", "set_position main 0,0"}));
}

TEST_F(HudWindow, NoDisplayLeavesTheWindowAlone) {
    add_hud_and_display();
    fake.set_displays({});
    fake.set_primary(std::nullopt);
    fit_window(app, "main");
    EXPECT_TRUE(geometry_calls().empty());
}

} // namespace
} // namespace pilloscope
