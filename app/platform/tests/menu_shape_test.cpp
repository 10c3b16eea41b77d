/*
 * Tests same_shape, which treats two menus as alike when only their looks differ: text, enabled
 * flags, check marks and icon pixels. Ids, kinds, order, entry counts, having an icon or not,
 * accelerators and standard items must match at every depth. FakePlatform's update_tray_menu
 * applies a new menu in place only when it has the shape already shown. set_tray_menu replaces the
 * menu whatever its shape.
 */
#include <pilloscope/platform/menu_shape.hpp>

#include <gtest/gtest.h>

#include <functional>

#include <pilloscope/platform/fake_platform.hpp>

namespace pilloscope::platform {
namespace {

// A 1x1 RGBA pixel; only the red byte varies, so two dots differ in pixels but not in size.
Image dot(std::uint8_t red) {
    return Image{1, 1, {red, 0, 0, 255}};
}

// One entry of every kind a tray menu uses, with a submenu two levels deep.
Menu sample() {
    auto pill = menu_submenu("sub:a", "a \u2014 task",
                             {menu_item("info:a", "step 1", ItemState::disabled), menu_separator(),
                              menu_item("dismiss:a", "Dismiss")});
    pill.icon = dot(1);
    auto arrange = menu_submenu(
        "arrange", "Arrange Pills",
        {menu_check("arrange:top", "Top", false), menu_check("arrange:right", "Right", true)});
    // Indices used by the cases: 0 is the pill submenu with an icon, 1 a separator, 2 the HUD
    // item, 3 the arrange submenu of two checks, 4 the standard quit item.
    return Menu{{pill, menu_separator(), menu_item("hud", "Hide HUD"), arrange,
                 menu_standard(StandardItem::quit)}};
}

TEST(SameShape, LooksMayDifferKindsIdsAndOrderMayNot) {
    struct Case {
        const char* name;
        std::function<void(Menu&)> change;
        bool same;
    };
    // The third field says whether the changed menu should still count as the same shape as a
    // fresh sample().
    const Case cases[] = {
        {"unchanged", [](Menu&) {}, true},
        {"a text", [](Menu& m) { m.entries[2].text = "Show HUD"; }, true},
        {"a text deep down", [](Menu& m) { m.entries[0].children[0].text = "step 2"; }, true},
        {"an enabled flag", [](Menu& m) { m.entries[0].children[2].enabled = false; }, true},
        {"check marks",
         [](Menu& m) {
             m.entries[3].children[0].checked = true;
             m.entries[3].children[1].checked = false;
         },
         true},
        {"an icon's pixels", [](Menu& m) { m.entries[0].icon = dot(2); }, true},
        {"an id", [](Menu& m) { m.entries[2].id = "about"; }, false},
        {"an id deep down", [](Menu& m) { m.entries[0].children[2].id = "dismiss:b"; }, false},
        {"a kind", [](Menu& m) { m.entries[2].kind = MenuKind::check; }, false},
        {"the order", [](Menu& m) { std::swap(m.entries[0], m.entries[3]); }, false},
        {"one entry more", [](Menu& m) { m.entries.push_back(menu_separator()); }, false},
        {"one child less",
         [](Menu& m) {
             auto& children = m.entries[0].children;
             // Removes the disabled info item and the separator, leaving only the dismiss item, so
             // the child count differs.
             children.erase(children.begin(), children.begin() + 2);
         },
         false},
        {"no icon", [](Menu& m) { m.entries[0].icon.reset(); }, false},
        {"an accelerator", [](Menu& m) { m.entries[2].accelerator = "CmdOrCtrl+H"; }, false},
        {"a standard item", [](Menu& m) { m.entries[4].standard = StandardItem::hide; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Menu changed = sample();
        c.change(changed);
        // Compared both ways, so the answer must not depend on which menu comes first.
        EXPECT_EQ(same_shape(sample(), changed), c.same);
        EXPECT_EQ(same_shape(changed, sample()), c.same);
    }
}

TEST(FakeTrayMenu, ChangesInPlaceOnlyAMenuOfTheShapeShown) {
    FakePlatform fake;
    TrayOptions tray;
    tray.id = "loops";
    tray.menu = sample();
    ASSERT_TRUE(fake.create_tray(tray));

    Menu texts = sample();
    texts.entries[2].text = "Show HUD";
    // Only a text changed, so the update succeeds and the stored menu becomes the new one.
    EXPECT_TRUE(fake.update_tray_menu("loops", texts));
    EXPECT_EQ(fake.tray("loops")->options.menu, texts);

    Menu more = texts;
    more.entries.push_back(menu_item("about", "About Pilloscope"));
    // An extra entry changes the shape; the update is refused and the shown menu stays as it was,
    // as it does for an unknown tray id.
    EXPECT_FALSE(fake.update_tray_menu("loops", more));
    EXPECT_EQ(fake.tray("loops")->options.menu, texts) << "unchanged";
    EXPECT_FALSE(fake.update_tray_menu("other", texts));
    // set_tray_menu accepts the shape that update_tray_menu refused.
    EXPECT_TRUE(fake.set_tray_menu("loops", more));
    EXPECT_EQ(fake.tray("loops")->options.menu, more);
}

} // namespace
} // namespace pilloscope::platform
