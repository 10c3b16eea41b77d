/*
 * Tests the settings commands sent through the fake platform's command handler: get_settings,
 * save_settings and set_session_hooks, along with opening the settings window. SettingsCommands
 * swaps in the core's real configuration and hook functions, so a save writes config.json under
 * the temporary HOME. read_all stays the fixture's recording one, so a push shows as "read_all" in
 * the recorder; pushed() looks for that entry and drains the log. save() sends the three required
 * arguments, and tests that also send "changed" call invoke themselves.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../shell_fixture.hpp"
#include "windows/about_and_settings.hpp"

namespace pilloscope {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// The real configuration file and hook settings under the fixture's temporary HOME; the
// status list stays the fixture's, so that a push shows in the recorder.
class SettingsCommands : public test_support::ShellFixture {
protected:
    SettingsCommands() {
        // Only these five come from the real core. Every other hook keeps the fixture's recording
        // version, read_all included, and that is how a push is detected.
        CoreFunctions core = core_functions();
        app.core.load_config = core.load_config;
        app.core.change_config = core.change_config;
        app.core.config_path = core.config_path;
        app.core.hooks_installed = core.hooks_installed;
        app.core.set_hooks = core.set_hooks;
        // The stored values are unusual: non-ASCII and quoted paths, a count beyond 32 bits and a
        // negative minute count. Writing them back byte for byte is therefore a real test.
        stored.projects = {"/work/ünïcode loop", "~/odd \"name\""};
        stored.scan = {"~/Dev", "/srv/loops"};
        stored.recent_hours = 9'000'000'000;
        stored.stall_minutes = -7;
        stored.editor = "Zed";
        stored.idle_hours = 12;
        // The recorder is drained right after, so each test starts from an empty log.
        write_config(stored);
        (void)recorder.take();
    }

    void write_config(const Config& config) {
        // The file is written in the same pretty form the core writes, so config_text matches
        // config_to_pretty_json whenever nothing changed.
        test_support::write_file(config_file(), config_to_pretty_json(config));
    }
    fs::path config_file() const { return home.path() / ".pilloscope" / "config.json"; }
    std::string config_text() const { return test_support::read_file(config_file()); }

    platform::CommandResult save(Json sessions_arg, Json idle_hours, Json editor_arg) {
        return fake.invoke("settings", "save_settings",
                           {{"sessions", std::move(sessions_arg)},
                            {"idleHours", idle_hours},
                            {"editor", editor_arg}});
    }

    // Drains the whole log, so a second call with no new work between answers false.
    bool pushed() {
        auto log = recorder.take();
        return std::find(log.begin(), log.end(), "read_all") != log.end();
    }

    Config stored;
};

TEST_F(SettingsCommands, GetSettingsAnswersTheSixKeysInOrder) {
    auto settings = fake.invoke("settings", "get_settings");
    ASSERT_TRUE(settings);
    // sessions reads true though the fixture never set it, so it comes from Config's default.
    // hooks is false because nothing has been installed in the fresh HOME.
    EXPECT_EQ(settings->dump(), R"({"hooks":false,"sessions":true,"idle_hours":12,"editor":"Zed",)"
                                R"("scan":["~/Dev","/srv/loops"],)"
                                R"("projects":["/work/ünïcode loop","~/odd \"name\""]})");
    EXPECT_FALSE(pushed());
}

TEST_F(SettingsCommands, IdleHoursAreHeldToOneWeek) {
    // Each pair is the value sent and the value kept. Anything below 1 becomes 1 and anything
    // above 168, seven days of 24 hours, becomes 168, right out to the 64-bit limits.
    const std::pair<Json, std::int64_t> cases[] = {
        {0, 1},
        {-3, 1},
        {1, 1},
        {12, 12},
        {168, 168},
        {169, 168},
        {500, 168},
        {std::numeric_limits<std::int64_t>::min(), 1},
        {std::numeric_limits<std::int64_t>::max(), 168},
    };
    for (const auto& [sent, kept] : cases) {
        SCOPED_TRACE(sent.dump());
        // A successful save answers null.
        EXPECT_EQ(save(true, sent, "Zed"), Json(nullptr));
        EXPECT_EQ(app.core.load_config().idle_hours, kept);
        EXPECT_TRUE(pushed()) << "a saved change is pushed at once";
    }
}

TEST_F(SettingsCommands, TheEditorIsTrimmedOfUnicodeWhiteSpaceAndABlankOneKeepsTheOld) {
    // Leading and trailing Unicode white space is removed, for example the no-break space U+00A0
    // and the ideographic space U+3000. A blank editor keeps the previous one, so the two blank
    // rows keep the value saved by the row before them.
    const std::pair<const char*, const char*> cases[] = {
        {"  Cursor\n", "Cursor"},
        {"\u00a0\u2003Sublime Text\u3000\u2028", "Sublime Text"},
        {"\tVisual Studio Code ", "Visual Studio Code"},
        {"", "Visual Studio Code"},
        {" \t\u00a0\u205f ", "Visual Studio Code"},
        {"Zed\u200b", "Zed\u200b"}, // a zero-width space is no white space
    };
    for (const auto& [sent, kept] : cases) {
        SCOPED_TRACE(sent);
        EXPECT_EQ(save(true, 12, sent), Json(nullptr));
        EXPECT_EQ(app.core.load_config().editor, kept);
    }
}

TEST_F(SettingsCommands, EveryOtherKeyIsWrittenBackByteForByte) {
    // Only sessions, idle_hours and editor change. scan, projects and the unusual numbers come
    // back exactly as they were.
    EXPECT_EQ(save(false, 48, " Cursor "), Json(nullptr));
    Config expected = stored;
    expected.sessions = false;
    expected.idle_hours = 48;
    expected.editor = "Cursor";
    EXPECT_EQ(config_text(), config_to_pretty_json(expected));
}

TEST_F(SettingsCommands, AFailedSaveAnswersItsTextAndPushesNothing) {
    // Every change fails, and its message becomes the command's error text.
    app.core.change_config =
        [](const std::function<void(Config&)>&) -> std::expected<void, std::string> {
        return std::unexpected("No space left on device");
    };
    EXPECT_EQ(save(false, 3, "Cursor"),
              platform::CommandResult(std::unexpect, "No space left on device"));
    EXPECT_FALSE(pushed());
    EXPECT_TRUE(fake.events().empty());
    // The file is untouched because the failing change_config never writes.
    EXPECT_EQ(config_text(), config_to_pretty_json(stored));
}

// A typo made through "Edit config.json…" must not cost the user every other setting.
TEST_F(SettingsCommands, AnUnreadableFileIsNeitherOverwrittenNorReportedSaved) {
    // The first 40 characters of valid pretty JSON make a file that cannot be parsed.
    const std::string typo = config_to_pretty_json(stored).substr(0, 40);
    test_support::write_file(config_file(), typo);
    auto answer = save(false, 3, "Cursor");
    ASSERT_FALSE(answer);
    // The error names the file's full path and asks the user to mend it.
    EXPECT_NE(answer.error().find(config_file().string()), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find("mend it first"), std::string::npos) << answer.error();
    EXPECT_FALSE(pushed());
    EXPECT_EQ(config_text(), typo);
}

// The page showed the defaults while the file was broken; the user mends the file in their
// editor and comes back, and one change there must not bring the defaults back with it.
TEST_F(SettingsCommands, AChangeAfterTheFileWasMendedWritesOnlyTheFieldItTouched) {
    // Each change sends all three fields as the page would, with defaults in the two it did not
    // touch, plus the name of the field it did touch; written is what the file must then hold.
    struct Change {
        const char* field;
        Json sessions_arg;
        Json idle_hours;
        Json editor_arg;
        Config written;
    };
    Config mended = stored;
    mended.editor = "Zed";
    mended.idle_hours = 30;
    mended.sessions = true;
    // Copies mended and applies one edit to the copy.
    auto with = [&](auto change) {
        Config config = mended;
        change(config);
        return config;
    };
    const Change changes[] = {
        {"sessions", false, 12, "Visual Studio Code", with([](Config& c) { c.sessions = false; })},
        {"idleHours", true, 48, "Visual Studio Code", with([](Config& c) { c.idle_hours = 48; })},
        {"editor", true, 12, " Cursor ", with([](Config& c) { c.editor = "Cursor"; })},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.field);
        const std::string typo = config_to_pretty_json(stored).substr(0, 40);
        test_support::write_file(config_file(), typo);
        auto shown = fake.invoke("settings", "get_settings");
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->value("editor", ""), "Visual Studio Code") << "the defaults";
        // While the file is broken, even a save that names its field fails and leaves the broken
        // text in place.
        EXPECT_FALSE(fake.invoke("settings", "save_settings",
                                 {{"sessions", false},
                                  {"idleHours", 12},
                                  {"editor", "Visual Studio Code"},
                                  {"changed", "sessions"}}));
        EXPECT_EQ(config_text(), typo);

        write_config(mended);
        // After the mend, only the named field is taken from the arguments. The defaults sent in
        // the other two fields do not overwrite the mended editor, idle hours of 30 or sessions.
        EXPECT_EQ(fake.invoke("settings", "save_settings",
                              {{"sessions", change.sessions_arg},
                               {"idleHours", change.idle_hours},
                               {"editor", change.editor_arg},
                               {"changed", change.field}}),
                  Json(nullptr));
        EXPECT_EQ(config_text(), config_to_pretty_json(change.written));
        EXPECT_TRUE(pushed());
    }
}

TEST_F(SettingsCommands, AChangedFieldThatIsNoneOfTheThreeFailsBeforeAnythingChanges) {
    // changed must be one of the page's three names: sessions, idleHours or editor. The config's
    // spelling idle_hours, an empty string, null and an array are all refused.
    for (Json changed : {Json("idle_hours"), Json(""), Json(nullptr), Json::array({"editor"})}) {
        SCOPED_TRACE(changed.dump());
        auto answer = fake.invoke(
            "settings", "save_settings",
            {{"sessions", false}, {"idleHours", 3}, {"editor", "Cursor"}, {"changed", changed}});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "invalid args `changed` for command `save_settings`");
    }
    EXPECT_FALSE(pushed());
    EXPECT_EQ(config_text(), config_to_pretty_json(stored));
}

TEST_F(SettingsCommands, MistypedArgumentsFailBeforeAnythingChanges) {
    // Each row holds sessions, idleHours and editor, then the key the error must name. idleHours
    // accepts only an integer that fits in 64 bits, so 12.0, 1e2 and 2^63 fail just as 12.5 and
    // "12" do.
    const std::tuple<Json, Json, Json, const char*> cases[] = {
        {true, 12.5, "Zed", "idleHours"},
        {true, 12.0, "Zed", "idleHours"},
        {true, "12", "Zed", "idleHours"},
        {true, Json::parse("1e2"), "Zed", "idleHours"},
        {true, Json::parse("9223372036854775808"), "Zed", "idleHours"},
        {"true", 12, "Zed", "sessions"},
        {true, 12, nullptr, "editor"},
        {1, "x", 5, "sessions"}, // the first bad key in table order is named
    };
    for (const auto& [sessions_arg, idle, editor_arg, key] : cases) {
        SCOPED_TRACE(key);
        auto answer = save(sessions_arg, idle, editor_arg);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(),
                  fmt::format("invalid args `{}` for command `save_settings`", key));
    }
    // A save that leaves out idleHours fails as well.
    EXPECT_FALSE(fake.invoke("settings", "save_settings", {{"sessions", true}, {"editor", "Zed"}}));
    EXPECT_FALSE(pushed());
    EXPECT_EQ(config_text(), config_to_pretty_json(stored));
}

TEST_F(SettingsCommands, HooksTurnOnAndOffWithATrayRefreshAndFailuresPassThrough) {
    // Turning hooks on twice is accepted. Each call starts a tray refresh, and neither pushes a
    // list.
    EXPECT_EQ(fake.invoke("settings", "set_session_hooks", {{"on", true}}), Json(nullptr));
    EXPECT_EQ(fake.invoke("settings", "get_settings")->value("hooks", false), true);
    EXPECT_EQ(fake.invoke("settings", "set_session_hooks", {{"on", true}}), Json(nullptr))
        << "again: still one set";
    auto log = recorder.take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "spawn refresh_tray"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "read_all"), 0) << "no list is pushed";

    EXPECT_EQ(fake.invoke("settings", "set_session_hooks", {{"on", false}}), Json(nullptr));
    EXPECT_EQ(fake.invoke("settings", "get_settings")->value("hooks", true), false);

    // A hook settings file that isn't valid JSON makes the change fail with a message about that
    // file, and the file is left as it was.
    test_support::write_file(home.path() / ".claude" / "settings.json", "{ not json");
    auto failed = fake.invoke("settings", "set_session_hooks", {{"on", true}});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("~/.claude/settings.json isn't valid JSON ("));
    EXPECT_TRUE(failed.error().ends_with("), so it was left alone"));
    (void)recorder.take();
    // A non-boolean on fails before anything is spawned or read.
    EXPECT_FALSE(fake.invoke("settings", "set_session_hooks", {{"on", "yes"}}));
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(SettingsCommands, TheSettingsWindowOpensOnceAndIsFocusedAfterwards) {
    open_or_focus(app, settings_window());
    auto window = fake.window("settings");
    ASSERT_TRUE(window);
    const auto& o = window->options;
    EXPECT_EQ(o.page, "settings.html");
    EXPECT_EQ(o.title, "Pilloscope Settings");
    EXPECT_EQ(std::pair(o.width, o.height), std::pair(440.0, 680.0));
    EXPECT_TRUE(o.visible && o.focused && o.centered && o.title_hidden);
    EXPECT_FALSE(o.resizable || o.minimizable || o.maximizable || o.always_on_top);
    EXPECT_TRUE(window->focused);

    fake.clear_calls();
    // A second open finds the window by its label and only focuses it; no create_window is called.
    open_or_focus(app, settings_window());
    auto calls = fake.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("create_window"); }),
              0);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "focus settings"), calls.end());
}

} // namespace
} // namespace pilloscope
