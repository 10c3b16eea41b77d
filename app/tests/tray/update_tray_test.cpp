/*
 * Tests the tray pass that turns a list of pill statuses into the tray's icon, menu and tooltip,
 * together with its pure helpers choose_look, tooltip_text and signature_text. A pass computes a
 * look and a menu signature and compares them with what states.tray_shown records as shown, then
 * calls the fake platform only for what changed. A new look sets the icon. A new signature sets
 * the tooltip and rebuilds the menu model, which is updated in place when only texts or checks
 * differ and set whole when the entries differ. Failures decide what is recorded as shown, and a
 * lock keeps passes from worker threads apart.
 */
#include "tray/update_tray.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "refresh/refresh.hpp"
#include "tray/tray_image.hpp"
#include "tray/tray_locks.hpp"
#include "tray/tray_menu.hpp"
#include "tray_fixture.hpp"

namespace pilloscope {
namespace {

using test_support::pill;
using Log = std::vector<std::string>;

TEST(ChooseLook, FixedOrderOfTests) {
    struct Case {
        const char* name;
        std::vector<State> states;
        TrayLook look;
    };
    // Only grey sets the first flag, and only red and amber set the second; the tests below show
    // grey as a ring and red and amber as the looks that pulse.
    const TrayLook red{tray_red, false, true};
    const TrayLook amber{tray_amber, false, true};
    const TrayLook green{tray_green, false, false};
    const TrayLook blue{tray_blue, false, false};
    const TrayLook grey{tray_grey, true, false};
    // First match wins: any done gives red, then stalled or blocked give amber, then any idle
    // gives blue, then any error gives grey, and only an all-running list gives green. An empty
    // list is grey.
    const Case cases[] = {
        {"empty", {}, grey},
        {"done beside everything", {State::running, State::idle, State::stalled, State::done}, red},
        {"stalled", {State::running, State::stalled}, amber},
        {"blocked session", {State::idle, State::blocked}, amber},
        {"only running", {State::running, State::running}, green},
        {"running and idle", {State::running, State::idle}, blue},
        {"only error", {State::error, State::error}, grey},
        {"running and error", {State::running, State::error}, grey},
        {"idle and error", {State::error, State::idle}, blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LoopStatus> statuses;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            statuses.push_back(pill("/p/" + std::to_string(i), c.states[i]));
        }
        EXPECT_EQ(choose_look(statuses), c.look);
    }
}

TEST(TooltipText, OneLinePerPillOrTheProductName) {
    // An empty list gives the product name; otherwise each pill gives one "project: task" line, in
    // list order, joined by newlines with none trailing.
    EXPECT_EQ(tooltip_text({}), "Pilloscope");
    EXPECT_EQ(tooltip_text({pill("/p/a", State::running), pill("/p/b", State::idle)}),
              "a: task of a\nb: task of b");
}

TEST(SignatureText, EightComponentsAndDistinctUpdates) {
    MenuSignature s;
    s.arrange_json = "\"right\"";
    s.display_json = "null";
    s.monitors = 1;
    s.statuses_json = "[]";
    s.hud_display = "DP-1";
    // Eight fields joined by "|", with an absent update written as none.
    EXPECT_EQ(signature_text(s), "true|none|0|\"right\"|null|1|DP-1|[]");
    MenuSignature found = s;
    found.update = "1.2.3";
    MenuSignature other = s;
    other.update = "1.2.4";
    EXPECT_NE(signature_text(found), signature_text(s));
    EXPECT_NE(signature_text(found), signature_text(other));
    MenuSignature literal = s;
    // An update whose version is literally "none" must still differ from no update, so the two can
    // never give the same signature.
    literal.update = "none";
    EXPECT_NE(signature_text(literal), signature_text(s));
}

class UpdateTray : public test_support::TrayFixture {
protected:
    // A tray pass on a worker thread, as the refresher makes one.
    void pass(const std::vector<LoopStatus>& statuses) {
        std::thread([&] { tray_pass(app, statuses); }).join();
    }
};

TEST_F(UpdateTray, FirstPassSetsEverythingAndAnUnchangedOneSetsNothing) {
    std::vector<LoopStatus> statuses = {pill("/p/a", State::running)};
    pass(statuses);
    // A first pass sets all three, in the order icon, menu, tooltip.
    EXPECT_EQ(tray_calls(),
              (Log{"set_tray_icon loops", "set_tray_menu loops", "set_tray_tooltip loops"}));
    auto tray = fake.tray("loops");
    EXPECT_EQ(tray->options.icon, disc(36, tray_green, DiscForm::dot, 20));
    EXPECT_EQ(tray->options.tooltip, "a: task of a");

    // The same statuses give the same look and signature, so no call is made.
    pass(statuses);
    EXPECT_EQ(tray_calls(), Log{});
}

TEST_F(UpdateTray, EmptyListShowsTheGreyRingWithTheProductName) {
    pass({});
    auto tray = fake.tray("loops");
    EXPECT_EQ(tray->options.icon, disc(36, tray_grey, DiscForm::ring, 20));
    EXPECT_EQ(tray->options.tooltip, "Pilloscope");
    ASSERT_FALSE(tray->options.menu.entries.empty());
    EXPECT_EQ(tray->options.menu.entries[0].id, "none");
    // The grey look of an empty list sets no pulse colour.
    EXPECT_FALSE(states.tray_pulse.value.colour);
}

TEST_F(UpdateTray, EachSignatureComponentRebuildsMenuAndTooltipOnly) {
    std::vector<LoopStatus> statuses = {pill("/p/a", State::idle)};
    pass(statuses);
    (void)tray_calls();
    // New texts or check marks change the menu shown; new entries make a new one.
    const Log in_place{"update_tray_menu loops", "set_tray_tooltip loops"};
    const Log rebuilt{"set_tray_menu loops", "set_tray_tooltip loops"};

    // Hiding the HUD changes only the HUD item's text, so the menu is updated in place; the
    // tooltip is set again whenever the signature changes, even when its text is unchanged.
    ASSERT_TRUE(fake.hide("main"));
    pass(statuses);
    EXPECT_EQ(tray_calls(), in_place) << "hud";

    // An update adds entries at the top, so the menu is set whole; the same version again leaves
    // the signature unchanged.
    states.update_found.value.version = "1.2.3";
    pass(statuses);
    EXPECT_EQ(tray_calls(), rebuilt) << "update found";
    pass(statuses);
    EXPECT_EQ(tray_calls(), Log{}) << "same update again";

    // A dismissed pill adds the restore item and its separator.
    dismissed = {"/p/gone"};
    pass(statuses);
    EXPECT_EQ(tray_calls(), rebuilt) << "dismissed";

    // A new arrangement moves only a check mark.
    test_support::write_file(home.path() / ".pilloscope/layout.json", R"({"arrange":"top"})");
    pass(statuses);
    EXPECT_EQ(tray_calls(), in_place) << "arrange";

    test_support::write_file(home.path() / ".pilloscope/layout.json",
                             R"({"arrange":"top","display":"screen"})");
    pass(statuses);
    // With one display the menu offers no choice of display, so it stays as it was.
    EXPECT_EQ(tray_calls(), Log{"set_tray_tooltip loops"}) << "display";

    platform::Display second;
    second.name = "side";
    second.position = {1920, 0};
    second.size = {1280, 1024};
    auto displays = *fake.displays();
    displays.push_back(second);
    // A second display adds the separator and the display items, so the menu is set whole.
    fake.set_displays(displays);
    pass(statuses);
    EXPECT_EQ(tray_calls(), rebuilt) << "monitors";

    // No display chosen: the HUD follows the primary display, and the check mark with it.
    test_support::write_file(home.path() / ".pilloscope/layout.json", R"({"arrange":"top"})");
    pass(statuses);
    (void)tray_calls();
    // Index 1 is the added display; making it primary moves the check there, which is an in-place
    // change.
    fake.set_primary(1);
    pass(statuses);
    EXPECT_EQ(tray_calls(), in_place) << "the HUD's display";
    auto checked = [&](const std::string& id) {
        auto tray = fake.tray("loops");
        for (const auto& entry : tray->options.menu.entries) {
            for (const auto& item : entry.children) {
                if (item.id == id) {
                    return item.checked;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(checked("display:side"));

    // A new task changes only a submenu label.
    statuses[0].task = "another task";
    pass(statuses);
    EXPECT_EQ(tray_calls(), in_place) << "statuses";
}

TEST_F(UpdateTray, WithoutTheHudWindowItCountsAsVisibleOnNoDisplays) {
    ASSERT_TRUE(fake.close("main"));
    pass({});
    // With the HUD window closed, the monitors count is 0 and the HUD display field is empty
    // before the statuses.
    auto signature = states.tray_shown.value.signature;
    EXPECT_TRUE(signature.starts_with("true|none|0|")) << signature;
    EXPECT_TRUE(signature.ends_with("|0||[]")) << signature;
}

TEST_F(UpdateTray, ALostIconIsSetAgainAtTheNextPass) {
    // Only the icon call fails, and the menu and tooltip calls still succeed, so the look alone is
    // recorded as not shown.
    fake.fail("set_tray_icon", "the tray host went away");
    pass({pill("/p/a", State::running)});
    EXPECT_FALSE(states.tray_shown.value.look);
    fake.clear_failures();
    (void)tray_calls();
    pass({pill("/p/a", State::running)});
    // Only the icon is retried, because the menu and tooltip were recorded as shown and the
    // signature is unchanged.
    EXPECT_EQ(tray_calls(), Log{"set_tray_icon loops"});
    EXPECT_EQ(fake.tray("loops")->options.icon, disc(36, tray_green, DiscForm::dot, 20));
}

TEST_F(UpdateTray, AFailedIconForgetsTheLookSoItsPulseCannotOutliveIt) {
    pass({pill("/p/a", State::running)});
    fake.fail("set_tray_icon", "the tray host went away");
    pass({pill("/p/a", State::done)});
    // The pulse colour is written before the icon is set, so it holds red even though the red icon
    // never reached the tray.
    EXPECT_EQ(states.tray_pulse.value.colour, tray_red) << "written before the icon failed";
    fake.clear_failures();
    (void)tray_calls();
    // Back to the look that was shown before the failure: the red ripple must stop.
    pass({pill("/p/a", State::running)});
    // Because the failed icon cleared the recorded look, going back to green still counts as a
    // change: the pulse stops and the icon is set, while the menu, last built for the done pill,
    // changes in place.
    EXPECT_FALSE(states.tray_pulse.value.colour);
    EXPECT_EQ(tray_calls(),
              (Log{"set_tray_icon loops", "update_tray_menu loops", "set_tray_tooltip loops"}));
    EXPECT_EQ(fake.tray("loops")->options.icon, disc(36, tray_green, DiscForm::dot, 20));
}

TEST_F(UpdateTray, AMenuEqualToTheOneSetIsNotSetAgain) {
    // A running step's seconds change the signature at every pass but no text of the menu.
    auto running = [](std::int64_t secs, std::string detail) {
        LoopStatus status = pill("/p/a", State::running);
        status.detail = std::move(detail);
        StepInfo step;
        step.n = 1;
        step.secs = secs;
        step.running = true;
        status.steps = {step};
        return std::vector<LoopStatus>{status};
    };
    pass(running(10, "a \u00B7 step 1"));
    (void)tray_calls();
    const Log tooltip_only{"set_tray_tooltip loops"};
    const Log rebuilt{"update_tray_menu loops", "set_tray_tooltip loops"};
    struct Step {
        const char* name;
        std::vector<LoopStatus> statuses;
        Log calls;
    };
    // Only a new info text changes the menu; going back to step 1 changes it in place again,
    // because the menu shown is then the step 2 one.
    const Step steps[] = {
        {"seconds only", running(15, "a \u00B7 step 1"), tooltip_only},
        {"seconds again", running(20, "a \u00B7 step 1"), tooltip_only},
        {"a visible info line", running(25, "a \u00B7 step 2"), rebuilt},
        {"back to the first menu", running(30, "a \u00B7 step 1"), rebuilt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        pass(step.statuses);
        EXPECT_EQ(tray_calls(), step.calls);
    }
    // The menu recorded as shown is the one the tray holds.
    EXPECT_EQ(states.tray_shown.value.menu, fake.tray("loops")->options.menu);

    // A menu that could not be set is not taken for shown: the next change sets it whole.
    fake.fail("update_tray_menu", "no menu");
    // Both menu calls fail; the next pass differs only in its seconds, yet it sets the menu, and
    // sets it whole rather than updating it.
    fake.fail("set_tray_menu", "no menu");
    pass(running(35, "a \u00B7 step 3"));
    fake.clear_failures();
    (void)tray_calls();
    pass(running(40, "a \u00B7 step 3"));
    EXPECT_EQ(tray_calls(), (Log{"set_tray_menu loops", "set_tray_tooltip loops"}));
}

TEST_F(UpdateTray, NewLooksChangeTheMenuShownAndNewEntriesMakeANewOne) {
    auto loop = [](std::string id, State state, std::string task, std::string detail) {
        LoopStatus status = pill(std::move(id), state);
        status.task = std::move(task);
        status.detail = std::move(detail);
        return status;
    };
    // Detail pieces after the first dot form the info line, so a new step is a change of text.
    const LoopStatus a = loop("/p/a", State::running, "first task", "a \u00B7 step 1/20");
    const LoopStatus b = loop("/p/b", State::idle, "its task", "b \u00B7 step 3");
    const std::string icon = "set_tray_icon loops";
    const std::string in_place = "update_tray_menu loops";
    const std::string new_menu = "set_tray_menu loops";
    const std::string tooltip = "set_tray_tooltip loops";
    auto next_step = a;
    next_step.detail = "a \u00B7 step 2/20";
    next_step.task = "second task";
    auto quiet = next_step;
    quiet.state = State::stalled; // a new icon on the pill's submenu, and no new entry
    auto no_info = quiet;
    no_info.detail = "a"; // its info line and the separator under it go
    struct Step {
        const char* name;
        std::vector<LoopStatus> statuses;
        Log calls;
    };
    // A new state changes the icon and the submenu's icon in place; adding, removing or reordering
    // pills, or dropping an info line with its separator, changes the entries and needs a new
    // menu.
    const Step steps[] = {
        {"the first menu", {a}, {icon, new_menu, tooltip}},
        {"the same statuses", {a}, {}},
        {"the next step and task", {next_step}, {in_place, tooltip}},
        {"a new state", {quiet}, {icon, in_place, tooltip}},
        {"a second pill", {quiet, b}, {new_menu, tooltip}},
        {"texts of both", {next_step, b}, {icon, in_place, tooltip}},
        {"the other order", {b, next_step}, {new_menu, tooltip}},
        {"no info line", {b, no_info}, {icon, new_menu, tooltip}},
        {"one pill less", {no_info}, {new_menu, tooltip}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        pass(step.statuses);
        EXPECT_EQ(tray_calls(), step.calls);
        // The model built straight from the statuses must equal both what the tray holds and what
        // is recorded as shown.
        auto model = tray_menu(app, step.statuses, 0);
        ASSERT_TRUE(model);
        EXPECT_EQ(fake.tray("loops")->options.menu, *model) << "the tray shows the new model";
        EXPECT_EQ(states.tray_shown.value.menu, *model);
    }
}

TEST_F(UpdateTray, AMenuTheTrayCannotChangeInPlaceIsSetWhole) {
    LoopStatus status = pill("/p/a", State::running);
    pass({status});
    status.task = "another task";
    // When the in-place update fails, the same pass falls back to setting the menu whole, so the
    // tray still ends up with the new model.
    fake.fail("update_tray_menu", "the exported menu went away");
    (void)tray_calls();
    pass({status});
    EXPECT_EQ(tray_calls(),
              (Log{"update_tray_menu loops", "set_tray_menu loops", "set_tray_tooltip loops"}));
    auto model = tray_menu(app, {status}, 0);
    ASSERT_TRUE(model);
    EXPECT_EQ(fake.tray("loops")->options.menu, *model);
}

TEST_F(UpdateTray, AFailedMenuKeepsTheSignatureAsRebuiltNotRetried) {
    // The signature is recorded even though the menu failed, so an identical next pass calls
    // nothing.
    fake.fail("set_tray_menu", "no menu");
    pass({});
    fake.clear_failures();
    (void)tray_calls();
    pass({});
    EXPECT_EQ(tray_calls(), Log{});
}

TEST_F(UpdateTray, PulseColourFollowsTheLook) {
    // Done pulses red and stalled pulses amber, yet the icon the pass sets is the plain dot;
    // running clears the pulse.
    pass({pill("/p/a", State::done)});
    EXPECT_EQ(states.tray_pulse.value.colour, tray_red);
    EXPECT_EQ(fake.tray("loops")->options.icon, disc(36, tray_red, DiscForm::dot, 20));

    pass({pill("/p/a", State::stalled)});
    EXPECT_EQ(states.tray_pulse.value.colour, tray_amber);
    EXPECT_EQ(fake.tray("loops")->options.icon, disc(36, tray_amber, DiscForm::dot, 20));

    pass({pill("/p/a", State::running)});
    EXPECT_FALSE(states.tray_pulse.value.colour);
}

TEST_F(UpdateTray, ConcurrentUpdatesNeverInterleave) {
    pass({});
    (void)tray_calls();
    // The first pass sets its icon, then blocks inside set_tray_menu while holding the tray lock.
    fake.hold("set_tray_menu");
    std::thread first([&] { tray_pass(app, {pill("/p/a", State::running)}); });
    fake.wait_held("set_tray_menu");
    std::thread second([&] { tray_pass(app, {pill("/p/b", State::idle)}); });
    // The second update waits for the lock the first one holds while its menu is being set.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Only the first pass's icon has been seen; had the second pass not waited, its own icon call
    // would show up here too.
    Log during = tray_calls();
    EXPECT_EQ(during, (Log{"set_tray_icon loops"}));
    fake.release("set_tray_menu");
    first.join();
    second.join();
    // Once released, the first pass finishes its menu and tooltip before the second runs whole, so
    // the last tooltip is b's.
    EXPECT_EQ(tray_calls(),
              (Log{"set_tray_menu loops", "set_tray_tooltip loops", "set_tray_icon loops",
                   "set_tray_menu loops", "set_tray_tooltip loops"}));
    EXPECT_EQ(fake.tray("loops")->options.tooltip, "b: task of b");
}

#ifndef NDEBUG
TEST_F(UpdateTray, TheMainThreadNeverTakesTheTrayLocks) {
    // Debug builds only; the threadsafe style runs the death test in a freshly started process,
    // which matters because the fixture has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::promise<void> done;
            (void)fake.post([&] {
                // Runs on the fake's main thread, where taking the lock must abort with the
                // message below before done is set.
                auto lock = lock_tray_shown(app);
                done.set_value();
            });
            done.get_future().wait();
        },
        "must not lock TrayShown");
}
#endif

} // namespace
} // namespace pilloscope
