// The tray as a tray host sees it: the menu the real program exports over D-Bus matches its
// model, chosen items do what they say, check marks follow only the rebuilt menu, items whose
// texts change keep the ids a host read, the rippling icon is a file the host loads without an
// icon theme, and the pills' arrangement outlasts a restart.

#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "dbus_menu.hpp"
#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;

// Field 22 of /proc/<pid>/stat, the process's start in clock ticks since boot.
std::string proc_start(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return field;
}

std::vector<std::string> labels(const DbusMenuNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) {
        out.push_back(child.type == "separator" ? "---" : child.text);
    }
    return out;
}

// The runner's time stamp for `seconds_ago` seconds before now, in local time.
std::string runner_clock(std::time_t seconds_ago) {
    std::time_t at = std::time(nullptr) - seconds_ago;
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "[%H:%M:%S]", &local);
    return text;
}

const DbusMenuNode* child_labelled(const DbusMenuNode& node, std::string_view label) {
    for (const auto& child : node.children) {
        if (child.text == label) {
            return &child;
        }
    }
    return nullptr;
}

class Tray : public ::testing::Test {
protected:
    Tray() {
        home = temp.path() / "home";
        project = home / "work" / "my_loop";
        log = temp.path() / "bridge.jsonl";
        write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
        write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
        write_file(project / "PROGRESS.md", "- [ ] first task\n");
        std::filesystem::create_directory(temp.path() / "run");
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp.path() / "run").string()},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
        configure(false);
    }

    void configure(bool sessions) {
        write_file(home / ".pilloscope" / "config.json",
                   nlohmann::json({{"projects", {project.string()}},
                                   {"scan", nlohmann::json::array()},
                                   {"sessions", sessions}})
                       .dump());
    }

    // A live session of the assistant: a running process with its record.
    void add_session() {
        configure(true);
        session = Child({"sleep", "600"});
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        write_file(home / ".claude" / "sessions" / (std::to_string(session.pid()) + ".json"),
                   nlohmann::json({{"pid", session.pid()},
                                   {"sessionId", "bfb75366-3521-48f1-8ede-4d5b7fb12ad4"},
                                   {"cwd", project.string()},
                                   {"startedAt", now},
                                   {"procStart", proc_start(session.pid())},
                                   {"kind", "interactive"},
                                   {"entrypoint", "cli"},
                                   {"name", "Waiting briefly"},
                                   {"status", "busy"},
                                   {"statusUpdatedAt", now}})
                       .dump());
    }

    Child launch(const std::string& output) {
        return Child({PILLOSCOPE_PROGRAM}, env, (temp.path() / output).string());
    }

    // The exported menu once it satisfies the condition.
    std::optional<DbusMenuNode> menu_when(pid_t pid,
                                          const std::function<bool(const DbusMenuNode&)>& ok) {
        std::optional<DbusMenuNode> seen;
        eventually(
            [&] {
                // The program may not be on the bus yet: look for it again each time.
                seen = DbusMenu(pid).layout();
                return seen && ok(*seen);
            },
            30s);
        return seen;
    }

    // The menu once the first refresh has put the loop's pill in it; from then on a loop
    // whose texts stay the same never has its menu exported again.
    std::optional<DbusMenuNode> loop_menu(pid_t pid) {
        return menu_when(pid, [](const DbusMenuNode& m) {
            return m.children.size() == 9 && m.children[0].submenu;
        });
    }

    bool click(pid_t pid, const std::vector<std::string>& path) {
        DbusMenu menu(pid);
        auto root = menu.layout();
        const DbusMenuNode* node = root ? &*root : nullptr;
        for (const auto& label : path) {
            node = node ? child_labelled(*node, label) : nullptr;
        }
        return node && menu.click(node->id);
    }

    // The layout file's object; an empty one while there is none.
    nlohmann::json layout_file() {
        auto layout =
            nlohmann::json::parse(read_file(home / ".pilloscope" / "layout.json"), nullptr, false);
        return layout.is_object() ? layout : nlohmann::json::object();
    }

    Desktop desktop;
    TempFolder temp{"program"};
    std::filesystem::path home, project, log;
    EnvChanges env;
    Child session;
};

TEST_F(Tray, ExportedMenuMatchesTheModel) {
    add_session();
    Child program = launch("program.txt");
    auto root =
        menu_when(program.pid(), [](const DbusMenuNode& m) { return m.children.size() >= 10; });
    ASSERT_TRUE(root) << program.running() << read_file(temp.path() / "program.txt");
    auto top = labels(*root);
    ASSERT_EQ(top.size(), 10u) << ::testing::PrintToString(top);
    // The project keeps its underscore: a plain-text label is exported with the underscore
    // escaped, so no host takes it for a mnemonic.
    EXPECT_EQ(top[0].substr(0, top[0].find(" \u2014 ")), "my_loop");
    EXPECT_TRUE(root->children[0].label.starts_with("my__loop \u2014 ")) << root->children[0].label;
    EXPECT_NE(top[1].find(" \u2014 "), std::string::npos) << "the session's pill";
    EXPECT_EQ(std::vector<std::string>(top.begin() + 2, top.end()),
              (std::vector<std::string>{"---", "Hide HUD", "Arrange Pills", "Settings\u2026",
                                        "Check for Updates\u2026", "About Pilloscope", "---",
                                        "Quit Pilloscope"}));

    const DbusMenuNode& loop = root->children[0];
    EXPECT_TRUE(loop.submenu);
    EXPECT_TRUE(loop.icon) << "the pill's state icon";
    auto loop_items = labels(loop);
    ASSERT_GE(loop_items.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(loop_items.end() - 4, loop_items.end()),
        (std::vector<std::string>{"Refresh", "Open in Visual Studio Code", "---", "Dismiss"}));
    auto session_items = labels(root->children[1]);
    ASSERT_GE(session_items.size(), 4u);
    EXPECT_EQ(session_items[session_items.size() - 3], "Go to Session");

    const DbusMenuNode* arrange = child_labelled(*root, "Arrange Pills");
    ASSERT_TRUE(arrange);
    EXPECT_EQ(labels(*arrange),
              (std::vector<std::string>{"Free (Drag Pills Anywhere)", "Line Across the Top",
                                        "Line Across the Bottom", "Line Down the Left",
                                        "Line Down the Right"}));
    for (const auto& item : arrange->children) {
        SCOPED_TRACE(item.label);
        EXPECT_EQ(item.toggle_type, "checkmark");
        EXPECT_EQ(item.toggle_state, item.text == "Line Down the Right" ? 1 : 0);
    }
    // The session's info line changes at every refresh, in place; but a change of its shape
    // (an info line that comes or goes) between reading and clicking gives new ids: then the
    // click is missed, so click again.
    EXPECT_EQ(quit_from_tray(program), 0);
}

// A host given an icon theme path builds a new icon theme for every frame of the ripple; a
// file path it loads as it is.
TEST_F(Tray, TheRipplingIconReachesTheHostAsFilesWithoutAnIconTheme) {
    write_file(project / ".loop" / "nohup.out",
               "[10:00:00] step 1 started\n[10:05:00] Deadline reached, stopping\n");
    Child program = launch("program.txt");
    std::set<std::string> frames;
    std::optional<std::string> theme;
    eventually(
        [&] {
            DbusMenu tray(program.pid());
            theme = tray.item_text("IconThemePath");
            if (auto name = tray.item_text("IconName")) {
                frames.insert(*name);
            }
            return frames.size() >= 3;
        },
        // The burst of ripples at first, or on a machine too busy for it the ripple after
        // the rest.
        150s);
    ASSERT_GE(frames.size(), 3u) << "the icon ripples: " << ::testing::PrintToString(frames)
                                 << read_file(temp.path() / "program.txt");
    EXPECT_EQ(theme, "");
    for (const auto& name : frames) {
        SCOPED_TRACE(name);
        const std::filesystem::path file(name);
        EXPECT_TRUE(file.is_absolute());
        EXPECT_EQ(file.extension(), ".png");
        // The PNG signature; the file stays while the icon may show it.
        EXPECT_EQ(read_file(file).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
    EXPECT_EQ(quit_from_tray(program), 0);
}

TEST_F(Tray, ChosenItemsHaveTheirEffect) {
    Child program = launch("program.txt");
    ASSERT_TRUE(loop_menu(program.pid())) << read_file(temp.path() / "program.txt");
    std::optional<Window> hud;
    ASSERT_TRUE(eventually([&] { return (hud = desktop.find_hud()).has_value(); }, 30s));

    auto checked = [](const DbusMenuNode& m, std::string_view label) {
        const DbusMenuNode* arrange = child_labelled(m, "Arrange Pills");
        const DbusMenuNode* item = arrange ? child_labelled(*arrange, label) : nullptr;
        return item && item->toggle_state == 1;
    };
    ASSERT_TRUE(click(program.pid(), {"Arrange Pills", "Line Across the Top"}));
    EXPECT_TRUE(eventually([&] { return layout_file().value("arrange", "") == "top"; }, 10s));
    EXPECT_TRUE(menu_when(program.pid(), [&](const DbusMenuNode& m) {
        return checked(m, "Line Across the Top") && !checked(m, "Line Down the Right");
    }));
    // Chosen again, the checked item stays checked: nothing changed, nothing is rebuilt.
    ASSERT_TRUE(click(program.pid(), {"Arrange Pills", "Line Across the Top"}));
    std::this_thread::sleep_for(500ms);
    auto again = DbusMenu(program.pid()).layout();
    ASSERT_TRUE(again);
    EXPECT_TRUE(checked(*again, "Line Across the Top"));

    ASSERT_TRUE(click_tray_item(program.pid(), "Hide HUD"));
    EXPECT_TRUE(eventually([&] { return !desktop.find_hud(); }, 10s)) << "the HUD is hidden";
    ASSERT_TRUE(menu_when(program.pid(),
                          [](const DbusMenuNode& m) { return child_labelled(m, "Show HUD"); }));
    ASSERT_TRUE(click_tray_item(program.pid(), "Show HUD"));
    EXPECT_TRUE(eventually([&] { return desktop.find_hud().has_value(); }, 10s));
    EXPECT_TRUE(menu_when(program.pid(),
                          [](const DbusMenuNode& m) { return child_labelled(m, "Hide HUD"); }));

    EXPECT_EQ(quit_from_tray(program, QuitClicks::once), 0);
}

TEST_F(Tray, ARunningLoopWhoseTextsStayTheSameIsNotExportedAgain) {
    // A step that started a minute ago.
    std::string at = runner_clock(60);
    write_file(project / ".loop" / "nohup.out",
               at + " ## Night loop started: until 06:00, at most 20 steps\n" + at +
                   " Step 1: starting\n");
    Child program = launch("program.txt");
    auto first = loop_menu(program.pid());
    ASSERT_TRUE(first) << read_file(temp.path() / "program.txt");
    // A new export gives every item a new id; count the changes over four refreshes. A
    // step's elapsed minutes may tick over once in that time, which changes a visible text:
    // only a new id under the same labels is a needless export.
    int exports = 0;
    int loop_id = first->children[0].id;
    auto shown = labels(*first);
    for (int second = 0; second < 20; ++second) {
        std::this_thread::sleep_for(1s);
        auto now = DbusMenu(program.pid()).layout();
        ASSERT_TRUE(now && !now->children.empty());
        if (now->children[0].id != loop_id) {
            exports += labels(*now) == shown ? 1 : 0;
            loop_id = now->children[0].id;
        }
        shown = labels(*now);
    }
    // The loop ran all along, and its record changed from refresh to refresh.
    std::set<std::string> records;
    for (const auto& line : read_log(log)) {
        if (line["kind"] == "event" && line["name"] == "loops" && line["data"].size() == 1) {
            EXPECT_EQ(line["data"][0]["state"], "running");
            records.insert(line["data"].dump());
        }
    }
    EXPECT_GE(records.size(), 3u);
    EXPECT_EQ(exports, 0);
    // The click cannot meet a menu being exported again.
    EXPECT_EQ(quit_from_tray(program, QuitClicks::once), 0);
}

TEST_F(Tray, AnItemWhoseTextsChangedKeepsItsIdAndItsClick) {
    std::string at = runner_clock(60);
    std::string started = at + " ## Night loop started: until 06:00, at most 20 steps\n";
    write_file(project / ".loop" / "nohup.out", started + at + " Step 1: starting\n");
    Child program = launch("program.txt");
    auto first = loop_menu(program.pid());
    ASSERT_TRUE(first) << read_file(temp.path() / "program.txt");
    // A tray host has read the menu and shows it; the user is about to choose "Dismiss".
    const DbusMenuNode& pill = first->children[0];
    ASSERT_FALSE(pill.children.empty());
    std::string info = pill.children[0].text;
    EXPECT_NE(info.find("step 1/20"), std::string::npos) << info;
    const DbusMenuNode* dismiss = child_labelled(pill, "Dismiss");
    ASSERT_TRUE(dismiss);
    int dismiss_id = dismiss->id;

    // Meanwhile the loop moves on to its next step and task: the pill's title and info
    // line change, and nothing else in its menu.
    write_file(project / "PROGRESS.md", "- [x] first task\n- [ ] fix_the_parser\n");
    write_file(project / ".loop" / "nohup.out",
               started + at + " Step 1: starting\n" + runner_clock(0) + " Step 2: starting\n");
    auto moved = menu_when(program.pid(), [&](const DbusMenuNode& m) {
        return !m.children.empty() && !m.children[0].children.empty() &&
               m.children[0].children[0].text != info;
    });
    ASSERT_TRUE(moved);
    const DbusMenuNode& now = moved->children[0];
    EXPECT_NE(now.children[0].text.find("step 2/20"), std::string::npos) << now.children[0].text;
    EXPECT_EQ(now.text, "my_loop \u2014 fix_the_parser");
    EXPECT_EQ(now.label, "my__loop \u2014 fix__the__parser") << "underscores are no mnemonics";
    EXPECT_EQ(now.id, pill.id);
    EXPECT_TRUE(now.icon);

    // The click on the id the host read before the change reaches the item.
    EXPECT_TRUE(DbusMenu(program.pid()).click(dismiss_id)) << "the menu knows the old id";
    EXPECT_TRUE(menu_when(program.pid(), [](const DbusMenuNode& m) {
        return child_labelled(m, "No loops or sessions found") &&
               child_labelled(m, "Show 1 Dismissed Pill");
    })) << "the loop is dismissed";
    EXPECT_EQ(quit_from_tray(program, QuitClicks::once), 0);
}

TEST_F(Tray, AboutOpensOnceAndTheWindowsAnswerTheApplicationMenuKeys) {
    Child program = launch("program.txt");
    ASSERT_TRUE(loop_menu(program.pid())) << read_file(temp.path() / "program.txt");
    ASSERT_TRUE(click_tray_item(program.pid(), "About Pilloscope"));
    std::optional<Window> about;
    ASSERT_TRUE(
        eventually([&] { return (about = desktop.titled("About Pilloscope")).has_value(); }, 20s));
    // The page is 340 x 630; the title bar the window draws above it adds to the height.
    auto geometry = desktop.geometry(*about);
    EXPECT_EQ(geometry.width, 340);
    EXPECT_GE(geometry.height, 630);
    ASSERT_TRUE(click_tray_item(program.pid(), "About Pilloscope"));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(desktop.titled("About Pilloscope"), about) << "the same window, not a second";

    // Ctrl+, opens the settings, Ctrl+W closes the window that has the keyboard.
    auto keys = [&](Window w, const char* combo) {
        (void)run({"xdotool", "windowfocus", "--sync", std::to_string(w)});
        (void)run({"xdotool", "key", combo});
    };
    keys(*about, "ctrl+comma");
    std::optional<Window> settings;
    ASSERT_TRUE(eventually(
        [&] { return (settings = desktop.titled("Pilloscope Settings")).has_value(); }, 20s));
    keys(*settings, "ctrl+w");
    EXPECT_TRUE(eventually([&] { return !desktop.titled("Pilloscope Settings"); }, 10s));
    EXPECT_TRUE(desktop.titled("About Pilloscope"));
    keys(*about, "ctrl+q");
    EXPECT_EQ(program.wait(10s), 0);
}

TEST_F(Tray, ADraggedPillKeepsItsPlaceAfterARestart) {
    write_file(home / ".pilloscope" / "layout.json", R"({"arrange": "free", "pills": {}})");
    auto last_rect = [&]() -> std::optional<nlohmann::json> {
        std::optional<nlohmann::json> rect;
        for (auto& line : read_log(log)) {
            if (line["name"] == "set_hits" && line["data"]["rects"].size() == 1) {
                rect = line["data"]["rects"][0];
            }
        }
        return rect;
    };
    std::optional<nlohmann::json> before;
    {
        Child program = launch("first.txt");
        ASSERT_TRUE(eventually([&] { return (before = last_rect()).has_value(); }, 30s));
        std::this_thread::sleep_for(1s); // the pill settles where it first appears
        before = last_rect();
        int x = static_cast<int>((*before)[0].get<double>() + (*before)[2].get<double>() / 2);
        int y = static_cast<int>((*before)[1].get<double>() + (*before)[3].get<double>() / 2);
        desktop.move_pointer(x, y);
        // The window takes the mouse over the pill; a pointer moved without motion events is
        // seen within a second.
        std::this_thread::sleep_for(1200ms);
        (void)run({"xdotool", "mousedown", "1"});
        for (int step = 1; step <= 10; ++step) {
            desktop.move_pointer(x - step * 30, y + step * 20);
            std::this_thread::sleep_for(30ms);
        }
        (void)run({"xdotool", "mouseup", "1"});
        // The page saves the dropped spot a moment after the drop.
        ASSERT_TRUE(eventually(
            [&] {
                auto pills = layout_file()["pills"];
                return pills.contains(project.string()) &&
                       pills[project.string()].value("x", 0.0) > 100;
            },
            10s))
            << read_file(home / ".pilloscope" / "layout.json");
        ASSERT_TRUE(loop_menu(program.pid()));
        EXPECT_EQ(quit_from_tray(program, QuitClicks::once), 0);
    }
    auto spot = layout_file()["pills"][project.string()];
    auto moved = last_rect();
    ASSERT_TRUE(moved);
    EXPECT_GT(std::abs((*moved)[0].get<double>() - (*before)[0].get<double>()), 100)
        << "the pill was dragged";

    std::string saved = read_file(home / ".pilloscope" / "layout.json");
    std::filesystem::remove(log);
    Child program = launch("second.txt");
    std::optional<nlohmann::json> after;
    ASSERT_TRUE(eventually([&] { return (after = last_rect()).has_value(); }, 30s));
    std::this_thread::sleep_for(1s);
    after = last_rect();
    EXPECT_NEAR((*after)[0].get<double>(), (*moved)[0].get<double>(), 2) << saved << "\n"
                                                                         << read_file(log);
    EXPECT_NEAR((*after)[1].get<double>(), (*moved)[1].get<double>(), 2);
    EXPECT_EQ(layout_file()["pills"][project.string()], spot);
    ASSERT_TRUE(loop_menu(program.pid()));
    EXPECT_EQ(quit_from_tray(program, QuitClicks::once), 0);
}

} // namespace
} // namespace pilloscope::test_support
