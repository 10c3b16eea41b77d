/*
 * Checks the menu models built by tray_menu and arrange_menu by flattening them with menu_lines
 * into text lines and comparing whole lists, which pins order, labels, check marks, icons and
 * disabled flags at once. Each pill gets a submenu with refresh, open and dismiss items, headed by
 * an info line when there is one. Update, restore, HUD, arrangement and app items surround the
 * pills. Between calls, the tests change the fixture's fake platform and its temporary home
 * directory, which supply the HUD window, the displays and layout.json.
 */
#include "tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "menu_text.hpp"
#include "tray/arrange_menu.hpp"
#include "tray_fixture.hpp"

namespace pilloscope {
namespace {

using test_support::pill;
using Lines = std::vector<std::string>;

// What follows the pills in every menu with one display and the default layout.
const Lines tail_with_hud_shown = {
    "---",
    "item hud | Hide HUD",
    "sub arrange | Arrange Pills",
    "  [ ] arrange:free | Free (Drag Pills Anywhere)",
    "  [ ] arrange:top | Line Across the Top",
    "  [ ] arrange:bottom | Line Across the Bottom",
    "  [ ] arrange:left | Line Down the Left",
    "  [x] arrange:right | Line Down the Right",
    "item settings | Settings…",
    "item check_updates | Check for Updates…",
    "item about | About Pilloscope",
    "---",
    "item quit | Quit Pilloscope",
};

Lines joined(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class TrayMenu : public test_support::TrayFixture {
protected:
    // Builds on a separate thread that is joined before returning, so tray_menu runs off the
    // test's main thread; a failed build stops only the lambda and leaves the result empty. count
    // becomes the number in the restore item.
    Lines menu(const std::vector<LoopStatus>& statuses, std::size_t count = 0) {
        Lines lines;
        std::thread([&] {
            auto built = tray_menu(app, statuses, count);
            ASSERT_TRUE(built) << built.error();
            lines = test_support::menu_lines(built->entries);
        }).join();
        return lines;
    }
    // Returns only the Arrange submenu's children, unindented: five arrangement choices first,
    // then any display items.
    Lines arrange() {
        auto built = arrange_menu(app);
        EXPECT_TRUE(built);
        return built ? test_support::menu_lines(built->children) : Lines{};
    }
};

TEST_F(TrayMenu, EmptyList) {
    EXPECT_EQ(menu({}),
              joined({"item none | No loops or sessions found | disabled"}, tail_with_hud_shown));
}

TEST_F(TrayMenu, OneSubmenuPerPillWithItsStateIcon) {
    struct Case {
        State state;
        const char* icon;
    };
    // Stalled and blocked share amber, and error is the only state drawn as a ring.
    const Case cases[] = {{State::running, "green dot"}, {State::stalled, "amber dot"},
                          {State::blocked, "amber dot"}, {State::done, "red dot"},
                          {State::error, "grey ring"},   {State::idle, "blue dot"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(state_name(c.state));
        auto status = pill("/p/a", c.state);
        // The label joins the project and the task with a dash, and a loop's open item names the
        // editor the fixture configures.
        EXPECT_EQ(menu({status}), joined({std::string("sub sub:/p/a | a — task of a | ") + c.icon,
                                          "  item refresh:/p/a | Refresh",
                                          "  item loop:/p/a | Open in Visual Studio Code", "  ---",
                                          "  item dismiss:/p/a | Dismiss"},
                                         tail_with_hud_shown));
    }
}

TEST_F(TrayMenu, InfoLineFromDetailOrRecap) {
    struct Case {
        const char* name;
        std::string detail;
        std::optional<Recap> recap;
        std::optional<std::string> info;
    };
    Recap recap;
    recap.ended = "14:02";
    recap.summary = "4 steps";
    // The info line is made of the detail's pieces after the first, split on a dot with a blank on
    // each side. It is dropped when nothing nonblank follows. A recap replaces it with "ended",
    // its time and its summary.
    const Case cases[] = {
        {"three pieces", "P1 · P2 · P3", std::nullopt, "P2 · P3"},
        {"one piece", "only this", std::nullopt, std::nullopt},
        {"blank piece after the first", "P1 ·   ", std::nullopt, std::nullopt},
        {"separator without blanks is not one", "P1·P2", std::nullopt, std::nullopt},
        {"recap wins over the detail", "P1 · P2", recap, "ended 14:02 · 4 steps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = pill("/p/a", State::done);
        status.detail = c.detail;
        status.recap = c.recap;
        Lines lines = menu({status});
        if (c.info) {
            // An info line and its separator come before Refresh, which moves Refresh from index 1
            // to index 3.
            EXPECT_EQ(lines[1], "  item info:/p/a | " + *c.info + " | disabled");
            EXPECT_EQ(lines[2], "  ---");
            EXPECT_EQ(lines[3], "  item refresh:/p/a | Refresh");
        } else {
            EXPECT_EQ(lines[1], "  item refresh:/p/a | Refresh");
        }
    }
}

TEST_F(TrayMenu, SessionsLoopsDismissedAndAnUpdate) {
    auto session = pill("session:42", State::blocked, ItemKind::session);
    session.project = "my_loop";
    session.task = "Waiting";
    auto loop = pill("/p/x", State::running);
    states.update_found.value.version = "1.2.3";
    // A found update puts its item and a separator ahead of the pills. Pills keep the order they
    // were given in, and a session offers Go to Session where a loop offers the editor.
    Lines expected = {"item check_updates | Update to Pilloscope 1.2.3…",
                      "---",
                      "sub sub:/p/x | x — task of x | green dot",
                      "  item refresh:/p/x | Refresh",
                      "  item loop:/p/x | Open in Visual Studio Code",
                      "  ---",
                      "  item dismiss:/p/x | Dismiss",
                      "sub sub:session:42 | my_loop — Waiting | amber dot",
                      "  item refresh:session:42 | Refresh",
                      "  item loop:session:42 | Go to Session",
                      "  ---",
                      "  item dismiss:session:42 | Dismiss",
                      "---",
                      "item restore | Show 3 Dismissed Pills"};
    EXPECT_EQ(menu({loop, session}, 3), joined(expected, tail_with_hud_shown));

    states.update_found.value.version.reset();
    // With no update the list starts with the empty-list item, so index 1 is the separator and
    // index 2 the restore item, which uses the singular for one pill.
    Lines one = menu({}, 1);
    EXPECT_EQ(one[1], "---");
    EXPECT_EQ(one[2], "item restore | Show 1 Dismissed Pill");
}

TEST_F(TrayMenu, HudItemFollowsTheWindow) {
    // Index 2 is the HUD item after the empty-list item and its separator. Hidden gives Show HUD,
    // while a failed visibility query and a closed window both give Hide HUD.
    ASSERT_TRUE(fake.hide("main"));
    EXPECT_EQ(menu({})[2], "item hud | Show HUD");
    fake.fail("is_visible", "cannot tell");
    EXPECT_EQ(menu({})[2], "item hud | Hide HUD");
    fake.clear_failures();
    ASSERT_TRUE(fake.close("main"));
    EXPECT_EQ(menu({})[2], "item hud | Hide HUD");
}

TEST_F(TrayMenu, ConfiguredEditorNamesTheOpenItem) {
    // An empty editor leaves the item's text ending in "Open in " with nothing after it.
    app.core.load_config = [] {
        Config config;
        config.editor = "";
        return config;
    };
    EXPECT_EQ(menu({pill("/p/a", State::running)})[2], "  item loop:/p/a | Open in ");
}

TEST_F(TrayMenu, ArrangementChecksFollowTheLayout) {
    struct Case {
        const char* layout;
        const char* checked; // nothing checked when empty
    };
    // Only an exact lowercase known value checks an entry, so a different case or an unknown name
    // checks none. A missing file, invalid JSON, a number or null all fall back to right.
    const Case cases[] = {
        {nullptr, "right"},
        {R"({"arrange":"top"})", "top"},
        {R"({"arrange":"Top"})", ""},
        {R"({"arrange":"sideways"})", ""},
        {R"({"arrange":3})", "right"},
        {R"({"arrange":null})", "right"},
        {"not json", "right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout ? c.layout : "no file");
        std::filesystem::remove(home.path() / ".pilloscope/layout.json");
        if (c.layout) {
            test_support::write_file(home.path() / ".pilloscope/layout.json", c.layout);
        }
        int checks = 0;
        for (const auto& line : arrange()) {
            if (line.starts_with("[x] ")) {
                ++checks;
                // Takes the id between "[x] " and the next space, for example "arrange:top".
                EXPECT_EQ(line.substr(4, line.find(' ', 4) - 4),
                          "arrange:" + std::string(c.checked));
            }
        }
        // An empty checked string means that no line may carry a check.
        EXPECT_EQ(checks, *c.checked ? 1 : 0);
    }
}

platform::Display display_at(std::optional<std::string> name, std::int32_t x) {
    platform::Display display;
    display.name = std::move(name);
    display.position = {x, 0};
    display.size = {1000, 800};
    return display;
}

Lines display_lines(const Lines& arrange) {
    // Skips the five arrangement choices, which leaves the separator and the display items.
    return Lines(arrange.begin() + 5, arrange.end());
}

TEST_F(TrayMenu, DisplayItemsWithTwoOrMoreDisplays) {
    // With one display the submenu holds just the five arrangement choices.
    EXPECT_EQ(arrange().size(), 5u) << "one display";

    fake.set_displays({display_at("left", 0), display_at("right", 1000)});
    test_support::write_file(home.path() / ".pilloscope/layout.json", R"({"display":"right"})");
    EXPECT_EQ(display_lines(arrange()),
              (Lines{"---", "[ ] display:left | On left", "[x] display:right | On right"}));

    // A display without a name is listed as Display followed by its 1-based position, and the
    // layout can choose it by that name.
    fake.set_displays({display_at("a", 0), display_at(std::nullopt, 1000), display_at("c", 2000)});
    test_support::write_file(home.path() / ".pilloscope/layout.json", R"({"display":"Display 2"})");
    EXPECT_EQ(display_lines(arrange()),
              (Lines{"---", "[ ] display:a | On a", "[x] display:Display 2 | On Display 2",
                     "[ ] display:c | On c"}));

    fake.set_displays({display_at("twin", 0), display_at("twin", 1000)});
    // Both entries share one name and one id, and both carry the check.
    EXPECT_EQ(display_lines(arrange()),
              (Lines{"---", "[x] display:twin | On twin", "[x] display:twin | On twin"}));

    // With no displays and no primary display, no display items appear, not even the separator.
    fake.fail("primary_display", "no answer");
    fake.set_displays({});
    EXPECT_EQ(arrange().size(), 5u) << "no displays";
}

TEST_F(TrayMenu, NoDisplayItemsWithoutTheHudWindow) {
    fake.set_displays({display_at("left", 0), display_at("right", 1000)});
    // With the HUD window closed, and again with it back but the displays query failing, only the
    // five arrangement choices remain.
    ASSERT_TRUE(fake.close("main"));
    EXPECT_EQ(arrange().size(), 5u);
    fake.put_window("main", {});
    fake.fail("displays", "gone");
    EXPECT_EQ(arrange().size(), 5u);
}

} // namespace
} // namespace pilloscope
