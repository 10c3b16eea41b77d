/*
 * Drives on_menu through fake menu clicks and checks what each id does to windows, the layout
 * file, events, the tray and dialogs. The fixture adds a main window and a display and routes
 * every click to on_menu. click then waits for the fake to go idle, so work the handler posts is
 * done before any check. A separate test renders app_menu's entries as text lines to fix their
 * order, ids, labels and shortcut.
 */
#include "menus/on_menu.hpp"

#include <gtest/gtest.h>

#include "dialogs/dialog_queue.hpp"
#include "hud/layout_file.hpp"
#include "menus/app_menu.hpp"
#include "shell_fixture.hpp"
#include "tray/menu_text.hpp"

namespace pilloscope {
namespace {

using Log = std::vector<std::string>;

class OnMenu : public test_support::ShellFixture {
protected:
    OnMenu() {
        add_hud_and_display();
        fake.set_menu_handler([this](const std::string& id) { on_menu(app, id); });
    }
    void click(const std::string& id) {
        fake.click_menu(id);
        fake.wait_idle();
    }
};

// Each hud click flips visibility, showing without focus; when visibility cannot be read the click
// hides, and with the window closed it still spawns the tray refresh.
TEST_F(OnMenu, HudHidesAndShowsWithoutFocusAndAlwaysRefreshesTheTray) {
    click("hud");
    EXPECT_FALSE(fake.window("main")->visible);
    EXPECT_EQ(recorder.take(), Log{"spawn refresh_tray"});
    click("hud");
    EXPECT_TRUE(fake.window("main")->visible);
    EXPECT_FALSE(fake.window("main")->focused);
    EXPECT_EQ(recorder.take(), Log{"spawn refresh_tray"});

    // The fake makes is_visible fail from here until clear_failures.
    fake.fail("is_visible", "cannot tell");
    click("hud");
    EXPECT_FALSE(fake.window("main")->visible) << "hidden when unknown";
    fake.clear_failures();

    ASSERT_TRUE(fake.close("main"));
    recorder.take();
    click("hud");
    EXPECT_EQ(recorder.take(), Log{"spawn refresh_tray"});
}

TEST_F(OnMenu, AboutAndSettingsOpenOnceAndComeForward) {
    struct Case {
        const char* id;
        const char* page;
        const char* title;
        double width;
        double height;
    };
    // Both windows are fixed-size, centered, focused, visible and not on top; only page, title and
    // size differ.
    const Case cases[] = {{"about", "about.html", "About Pilloscope", 340, 630},
                          {"settings", "settings.html", "Pilloscope Settings", 440, 680}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        click(c.id);
        auto window = fake.window(c.id);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->options.page, c.page);
        EXPECT_EQ(window->options.title, c.title);
        EXPECT_EQ(window->options.width, c.width);
        EXPECT_EQ(window->options.height, c.height);
        EXPECT_FALSE(window->options.resizable);
        EXPECT_FALSE(window->options.minimizable);
        EXPECT_FALSE(window->options.maximizable);
        EXPECT_TRUE(window->options.centered);
        EXPECT_TRUE(window->options.focused);
        EXPECT_TRUE(window->options.visible);
        EXPECT_FALSE(window->options.always_on_top);

        // Calls are cleared so the count sees only the second click, which must bring the open
        // window forward instead of creating another.
        fake.clear_calls();
        click(c.id);
        auto calls = fake.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("create_window ") + c.id), 0);
        EXPECT_TRUE(fake.window(c.id)->focused);

        ASSERT_TRUE(fake.close(c.id));
        click(c.id);
        EXPECT_TRUE(fake.window(c.id)) << "made again after closing";
    }
}

// A failed create_window leaves no settings window behind.
TEST_F(OnMenu, ACreationFailureShowsNothing) {
    fake.fail("create_window", "no");
    click("settings");
    EXPECT_FALSE(fake.window("settings"));
}

// restore_dismissed runs before the config is loaded and the loops are read, so the one loops
// event carries the restored pills; the tray refresh comes last.
TEST_F(OnMenu, RestoreClearsDismissalsThenPushes) {
    click("restore");
    Log log = recorder.take();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "restore_dismissed");
    EXPECT_EQ(log[1], "load_config");
    EXPECT_EQ(log[2], "read_all");
    EXPECT_EQ(log.back(), "spawn refresh_tray");
    ASSERT_EQ(fake.events().size(), 1u);
    EXPECT_EQ(fake.events()[0].name, "loops");
}

// The folder exists so the layout can be written. arrange: with nothing after the colon sets
// arrange to the empty string, the display id keeps its own colon as HDMI:1, and each click sends
// one event.
TEST_F(OnMenu, ArrangeAndDisplaySetTheirLayoutKey) {
    std::filesystem::create_directories(home.path() / ".pilloscope");
    click("arrange:top");
    click("display:HDMI:1");
    click("arrange:");
    EXPECT_EQ(load_layout().dump(), R"({"arrange":"","pills":{},"display":"HDMI:1"})");
    EXPECT_EQ(fake.events().size(), 3u);
}

// A restore or an arrangement that cannot be written is told in a notice naming its file, and
// the menu still does the rest of its work.
TEST_F(OnMenu, ARestoreOrArrangementThatCannotBeWrittenIsToldInANotice) {
    // The failing restore names an absolute path, yet the notice must name
    // ~/.pilloscope/dismissed.json.
    app.core.restore_dismissed = []() -> std::expected<void, std::string> {
        return std::unexpected("cannot remove /x/dismissed.json: Read-only file system");
    };
    struct Case {
        const char* id;
        const char* title;
        const char* file;
    };
    // No ~/.pilloscope: the layout cannot be written either.
    const Case cases[] = {
        {"restore", "Pilloscope can't bring back the dismissed pills",
         ".pilloscope/dismissed.json"},
        {"arrange:top", "Pilloscope can't save the pills' places", ".pilloscope/layout.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // NEXT_DIALOG read before the click is the number the click's notice will get, and
        // dialog_label turns it into the window to ask for its spec.
        const std::uint32_t number = NEXT_DIALOG.load();
        const std::size_t events = fake.events().size();
        click(c.id);
        EXPECT_GT(fake.events().size(), events) << "the list or the layout is still sent";
        auto spec = fake.invoke(dialog_label(number), "dialog_spec");
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->value("title", ""), c.title);
        EXPECT_NE(spec->value("message", "").find(std::string("~/") + c.file), std::string::npos)
            << spec->dump();
    }
}

// None of these ids matches a route exactly, so none may exit, log or send; quit then exits with
// status 0.
TEST_F(OnMenu, QuitExitsWithZeroAndUnknownIdsDoNothing) {
    for (const char* id : {"", "Quit", "quit ", "none", "sub:/p/a", "info:/p/a", "arrange"}) {
        click(id);
    }
    EXPECT_FALSE(fake.exit_status());
    EXPECT_EQ(recorder.take(), Log{});
    EXPECT_TRUE(fake.events().empty());
    click("quit");
    EXPECT_EQ(fake.exit_status(), 0);
}

// The app is built over a bare fake platform and empty states, with no fixture.
TEST(AppMenu, TwoSubmenusWithTheirEntries) {
    platform::FakePlatform fake;
    SharedStates states;
    App app{fake, {}, {}, states, "0.1.5", {}};
    auto menu = app_menu(app);
    ASSERT_TRUE(menu);
    using S = platform::StandardItem;
    // Standard items print as their enum's integer value, so the expected lines follow the enum's
    // numbering.
    auto standard = [](S item) { return "  standard " + std::to_string(static_cast<int>(item)); };
    EXPECT_EQ(test_support::menu_lines(menu->entries),
              (Log{"sub  | Pilloscope", "  item about | About Pilloscope",
                   "  item check_updates | Check for Updates…", "  ---",
                   "  item settings | Settings… | CmdOrCtrl+,", "  ---", standard(S::services),
                   "  ---", standard(S::hide), standard(S::hide_others), standard(S::show_all),
                   "  ---", standard(S::quit), "sub  | Window", standard(S::close_window)}));
}

} // namespace
} // namespace pilloscope
