// The real program asks once for the session hooks in a dialog window of its own, installs
// them on "Install Hooks", and saves a change made in its settings window.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>
#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

#include "desktop.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Field 22 of /proc/<pid>/stat, the start time as the assistant records it on Linux.
std::string proc_start(pid_t pid) {
    // The process name in field 2 sits in parentheses and may itself hold spaces or a ')', so
    // parsing starts two characters past the last ')', where field 3 begins.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Each pass reads one token and gives it the next field number, so the loop ends holding field
    // 22, or the last token read if the line is shorter.
    for (int n = 3; n <= 22 && rest >> field; ++n) {
    }
    return field;
}

// Wall-clock milliseconds since the Unix epoch, the unit the session file below uses for startedAt
// and statusUpdatedAt.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Dialogs : public ::testing::Test {
protected:
    // Each test gets its own HOME with a config file, a runtime folder, and a JSON-lines log named
    // through PILLOSCOPE_TEST_LOG, which the helpers below read back.
    Dialogs() {
        home = temp / "home";
        log = temp / "bridge.jsonl";
        // idle_hours 12 matters to the settings test: a session idle for five hours stays listed
        // until the limit is saved as 3.
        write_file(config_file(), Json({{"projects", Json::array()},
                                        {"scan", Json::array()},
                                        {"recent_hours", 24},
                                        {"stall_minutes", 15},
                                        {"editor", "Zed"},
                                        {"sessions", true},
                                        {"idle_hours", 12}})
                                      .dump(2));
        // The folder must exist before XDG_RUNTIME_DIR names it.
        fs::create_directory(temp / "run");
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp / "run").string()},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
    }

    fs::path config_file() const { return home / ".pilloscope" / "config.json"; }
    fs::path claude_settings() const { return home / ".claude" / "settings.json"; }

    Child launch(const std::string& output) {
        return Child({PILLOSCOPE_PROGRAM}, env, (temp / output).string());
    }

    // The whole log is read on every call; a line that fails to parse, such as one still being
    // written, is skipped instead of throwing, because parse is told not to raise.
    std::vector<Json> logged() {
        std::vector<Json> lines;
        std::istringstream in(read_file(log));
        for (std::string line; std::getline(in, line);) {
            auto value = Json::parse(line, nullptr, false);
            if (!value.is_discarded()) {
                lines.push_back(value);
            }
        }
        return lines;
    }

    // Gives the earliest logged command with this name, so a later one of the same name is never
    // seen here.
    std::optional<Json> command(const std::string& name) {
        for (auto& line : logged()) {
            if (line["kind"] == "command" && line["name"] == name) {
                return line;
            }
        }
        return std::nullopt;
    }

    // An exit status of 0 is required; when the program does not end within the limit,
    // quit_from_tray gives nothing, which fails the comparison too.
    void quit(Child& program) { EXPECT_EQ(quit_from_tray(program), 0); }

    void click(int x, int y) {
        desktop.move_pointer(x, y);
        (void)run({"xdotool", "click", "1"});
    }

    // Declared first, so it is built before, and destroyed after, the folder and environment
    // members.
    Desktop desktop;
    TempFolder folder{"dialogs"};
    fs::path temp = folder.path();
    fs::path home, log;
    EnvChanges env;
};

TEST_F(Dialogs, TheHooksOfferAppearsWholeInstallsTheHooksAndIsNotMadeAgain) {
    const std::string original = "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": "
                                 "[\"Bash(ls)\"]\n  }\n}\n";
    write_file(claude_settings(), original);
    Child first = launch("first.txt");

    std::optional<Window> dialog;
    // The assignment inside the lambda keeps the last window found, and both the titled window and
    // the logged dialog_shown command must be present before the wait ends.
    ASSERT_TRUE(eventually(
        [&] {
            return (dialog = desktop.titled("Show when sessions need you?")) &&
                   command("dialog_shown");
        },
        40s))
        << "the offer's window is shown";
    EXPECT_TRUE(fs::exists(home / ".pilloscope" / "hooks-offered"));
    // The page height the program reports; the window checks below compare against it.
    double height = (*command("dialog_shown"))["data"]["height"].get<double>();
    EXPECT_GT(height, 250) << "the message wraps at 400 pixels, not at a narrower width";
    EXPECT_LT(height, 500);
    Desktop::Geometry g{};
    ASSERT_TRUE(eventually(
        [&] {
            g = desktop.geometry(*dialog);
            // The window must hold the whole page: a page of 312.4 pixels, for example, needs at
            // least 313 rows.
            return g.width == 400 && g.height >= std::ceil(height);
        },
        10s))
        << "the window holds the whole page: " << g.width << "x" << g.height;
    EXPECT_LT(g.height - height, 60) << "only a title bar above the page";
    // Measured against the middle of a 1920x1080 screen, the size Desktop gives a display it
    // starts itself.
    EXPECT_NEAR(g.x + g.width / 2, 960, 2) << "centred";
    EXPECT_NEAR(g.y + g.height / 2, 540, 2);
    std::string shot = (temp / "offer.png").string();
    // The page fades in once it is filled; give the compositor a moment.
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(run({"import", "-window", "root", shot}), 0);
    fs::copy_file(shot, PILLOSCOPE_DIALOG_SCREENSHOT, fs::copy_options::overwrite_existing);

    // The main button sits at the page's lower right, inside its 26 and 22 pixel margins.
    click(g.x + g.width - 26 - 30, g.y + g.height - 22 - 15);
    // The settings file changing is the first sign that the click installed the hooks.
    ASSERT_TRUE(eventually([&] { return read_file(claude_settings()) != original; }, 20s));
    EXPECT_TRUE(eventually([&] { return !desktop.titled("Show when sessions need you?"); }, 10s))
        << "the window closes after the answer";

    // One hook entry: an array holding a single group whose hooks list one command with a
    // five-second timeout.
    auto hook = [](const std::string& command) {
        return Json::array(
            {{{"hooks",
               Json::array({{{"type", "command"}, {"command", command}, {"timeout", 5}}})}}});
    };
    const std::string start = R"(d="$HOME/.pilloscope/hooks"; mkdir -p "$d")";
    Json expected = Json::parse(original);
    // The Notification hook writes stdin to a .tmp file and renames it, so the .json file appears
    // complete; the other two throw stdin away and write only the event name.
    expected["hooks"] = {
        {"Notification",
         hook(start + R"( && cat > "$d/$PPID.tmp" && mv "$d/$PPID.tmp" "$d/$PPID.json")")},
        {"PostToolUse",
         hook(start +
              R"(; cat > /dev/null; echo '{"hook_event_name":"PostToolUse"}' > "$d/$PPID.json")")},
        {"Stop",
         hook(start + R"(; cat > /dev/null; echo '{"hook_event_name":"Stop"}' > "$d/$PPID.json")")},
    };
    // ordered_json keeps key order, so this also requires the original keys to stay first with
    // hooks added after them.
    EXPECT_EQ(Json::parse(read_file(claude_settings())), expected);
    // The backup must keep the original bytes exactly, not a reformatted copy.
    EXPECT_EQ(read_file(home / ".claude" / "settings.json.pilloscope-backup"), original);
    quit(first);

    // Removing the log means command() below sees only the second run's lines.
    fs::remove(log);
    Child second = launch("second.txt");
    ASSERT_TRUE(eventually([&] { return desktop.find_hud().has_value(); }, 30s));
    // Well past the offer's three seconds.
    std::this_thread::sleep_for(6s);
    EXPECT_FALSE(command("dialog_spec")) << "a second start asks nothing";
    EXPECT_FALSE(desktop.titled("Show when sessions need you?"));
    quit(second);
}

TEST_F(Dialogs, AnIdleTimeSavedInTheSettingsWindowHidesTheIdleSessionInTheNextList) {
    // The empty marker file means the hooks offer has already been made, so no dialog appears in
    // front of the settings window.
    write_file(home / ".pilloscope" / "hooks-offered", "");
    // A live session, idle at its prompt for five hours.
    Child session({"sleep", "600"});
    ASSERT_GT(session.pid(), 0);
    const std::string id = "session:" + std::to_string(session.pid());
    fs::create_directories(home / "work" / "chat");
    // Started six hours ago and idle for five: kept with idle_hours 12, and dropped once the limit
    // is 3.
    write_file(home / ".claude" / "sessions" / (std::to_string(session.pid()) + ".json"),
               Json({{"pid", session.pid()},
                     {"sessionId", "0f9d3c2e-1111-4222-8333-444455556666"},
                     {"cwd", (home / "work" / "chat").string()},
                     {"startedAt", now_ms() - 6 * 3'600'000},
                     {"procStart", proc_start(session.pid())},
                     {"kind", "interactive"},
                     {"entrypoint", "cli"},
                     {"status", "idle"},
                     {"statusUpdatedAt", now_ms() - 5 * 3'600'000}})
                   .dump());
    auto holds_session = [&](const Json& line) {
        for (const auto& item : line["data"]) {
            if (item["id"] == id) {
                return true;
            }
        }
        return false;
    };

    Child program = launch("program.txt");
    ASSERT_TRUE(eventually(
        [&] {
            for (auto& line : logged()) {
                if (line["kind"] == "event" && line["name"] == "loops" && holds_session(line)) {
                    return true;
                }
            }
            return false;
        },
        40s))
        << "the idle session is shown while idle sessions stay for 12 hours";

    // Clicking is retried until the tray menu exists and takes the click.
    ASSERT_TRUE(eventually([&] { return click_tray_item(program.pid(), "Settings\u2026"); }, 10s));
    std::optional<Window> settings;
    ASSERT_TRUE(eventually(
        [&] {
            return (settings = desktop.titled("Pilloscope Settings")) && command("get_settings");
        },
        30s));
    auto g = desktop.geometry(*settings);
    EXPECT_EQ(g.width, 440);
    // The page has the keyboard: the third stop is the idle field.
    desktop.move_pointer(g.x + g.width / 2, g.y + g.height / 2);
    std::this_thread::sleep_for(1s);
    // ctrl+a selects the old value, so typing 3 replaces it rather than appending to it; the final
    // Tab leaves the field, and the next line waits for the save that follows.
    ASSERT_EQ(run({"xdotool", "key", "Tab", "Tab", "Tab", "ctrl+a"}), 0);
    ASSERT_EQ(run({"xdotool", "type", "3"}), 0);
    ASSERT_EQ(run({"xdotool", "key", "Tab"}), 0);

    ASSERT_TRUE(eventually([&] { return command("save_settings").has_value(); }, 20s));
    std::string shot = (temp / "settings.png").string();
    ASSERT_EQ(run({"import", "-window", "root", shot}), 0);
    fs::copy_file(shot, PILLOSCOPE_SETTINGS_SCREENSHOT, fs::copy_options::overwrite_existing);
    // Parsed again as plain json, whose comparison ignores key order, unlike ordered_json.
    EXPECT_EQ(
        nlohmann::json::parse((*command("save_settings"))["data"].dump()),
        nlohmann::json(
            {{"sessions", true}, {"idleHours", 3}, {"editor", "Zed"}, {"changed", "idleHours"}}));
    EXPECT_TRUE(eventually(
        [&] {
            // A config read while it is being written fails to parse, and the wait simply tries
            // again.
            auto config = Json::parse(read_file(config_file()), nullptr, false);
            return !config.is_discarded() && config["idle_hours"] == 3;
        },
        10s))
        << read_file(config_file());
    // The list pushed after the save no longer holds the session.
    ASSERT_TRUE(eventually(
        [&] {
            // Only the first loops event after the first save decides: if it still holds the
            // session, every retry finds that same event, so the wait fails.
            bool saved = false;
            for (auto& line : logged()) {
                saved = saved || (line["kind"] == "command" && line["name"] == "save_settings");
                if (saved && line["kind"] == "event" && line["name"] == "loops") {
                    return !holds_session(line);
                }
            }
            return false;
        },
        20s));
    quit(program);
}

} // namespace
} // namespace pilloscope::test_support
