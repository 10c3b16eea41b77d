// The real program meets the faults of ordinary desktop life: a page's web process ends, a
// save fails on a read-only folder, the session bus or the X display goes away.

#include <gtest/gtest.h>

#include <signal.h>

#include <ctime>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The web processes that `ancestor` started, directly or through others.
std::set<pid_t> web_processes(pid_t ancestor) {
    std::set<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (!read_file(entry.path() / "comm").starts_with("WebKitWebProces")) {
            continue;
        }
        for (pid_t pid = std::stoi(name); pid > 1;) {
            const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos) {
                break;
            }
            pid = std::atoi(stat.c_str() + close + 4); // past ") S "
            if (pid == ancestor) {
                found.insert(std::stoi(name));
                break;
            }
        }
    }
    return found;
}

// How many pixels of a screenshot's area are of a clear red and how many of a clear green.
std::pair<int, int> red_and_green_pixels(const std::string& png, const json& rect) {
    const std::string area =
        std::to_string(rect[2].get<int>()) + "x" + std::to_string(rect[3].get<int>()) + "+" +
        std::to_string(rect[0].get<int>()) + "+" + std::to_string(rect[1].get<int>());
    Child convert({"convert", png, "-crop", area, "-depth", "8", "rgb:" + png + ".rgb"});
    (void)convert.wait(20s);
    const std::string bytes = read_file(png + ".rgb");
    int red = 0, green = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const int r = static_cast<unsigned char>(bytes[i]);
        const int g = static_cast<unsigned char>(bytes[i + 1]);
        const int b = static_cast<unsigned char>(bytes[i + 2]);
        red += r > g + 80 && r > b + 60;
        green += g > r + 80 && g > b + 40;
    }
    return {red, green};
}

// What `dbus-send --print-reply` prints for a call on the bus at `address`.
std::string bus_reply(const std::string& address, const fs::path& file,
                      const std::vector<std::string>& call) {
    std::vector<std::string> argv{"dbus-send", "--bus=" + address, "--print-reply",
                                  "--reply-timeout=5000"};
    argv.insert(argv.end(), call.begin(), call.end());
    Child send(argv, {}, file.string());
    (void)send.wait(20s);
    return read_file(file);
}

// The unique names of the connections on the bus that process `pid` holds.
std::vector<std::string> bus_names_of(const std::string& address, const fs::path& scratch,
                                      pid_t pid) {
    const std::vector<std::string> bus{"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"};
    const std::string listed =
        bus_reply(address, scratch, {bus[0], bus[1], "org.freedesktop.DBus.ListNames"});
    std::vector<std::string> names;
    for (auto at = listed.find("\":"); at != std::string::npos; at = listed.find("\":", at + 1)) {
        const std::string name = listed.substr(at + 1, listed.find('"', at + 1) - at - 1);
        const std::string owner = bus_reply(
            address, scratch,
            {bus[0], bus[1], "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + name});
        if (owner.find("uint32 " + std::to_string(pid) + "\n") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// The item at the end of `path` (top-level text, then submenu texts) in the tray's menu.
std::optional<int> tray_item(pid_t pid, const std::vector<std::string>& path) {
    DbusMenu menu(pid);
    auto node = menu.layout();
    for (const auto& text : path) {
        if (!node) {
            return std::nullopt;
        }
        std::optional<DbusMenuNode> next;
        for (const auto& child : node->children) {
            if (child.text.starts_with(text)) {
                next = child;
                break;
            }
        }
        node = std::move(next);
    }
    return node ? std::optional(node->id) : std::nullopt;
}

bool click_tray_path(pid_t pid, const std::vector<std::string>& path) {
    auto id = tray_item(pid, path);
    return id && DbusMenu(pid).click(*id);
}

class Recovery : public ::testing::Test {
protected:
    explicit Recovery(Compositor compositor = Compositor::any) : desktop(compositor) {
        home = temp.path() / "home";
        log = temp.path() / "bridge.jsonl";
        // A step that started a minute ago, in the local time the runner writes: running.
        const std::time_t started = std::time(nullptr) - 60;
        std::tm local{};
        localtime_r(&started, &local);
        char at[16];
        std::strftime(at, sizeof at, "[%H:%M:%S]", &local);
        for (const char* name : {"alpha", "beta"}) {
            const fs::path project = home / "work" / name;
            projects.push_back(project);
            write_file(project / ".loop" / "nohup.out",
                       std::string(at) + " ## Night loop started: until 06:00\n" + at +
                           " Step 1: starting\n");
            write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
            write_file(project / "PROGRESS.md", "- [ ] first task\n");
        }
        write_file(home / ".pilloscope" / "config.json",
                   json({{"projects", {projects[0].string(), projects[1].string()}},
                         {"scan", json::array()},
                         {"sessions", false}})
                       .dump());
        // No offer of the hooks: its dialog would come between the test and the windows.
        write_file(home / ".pilloscope" / "hooks-offered", "");
        fs::create_directory(temp.path() / "run");
        runtime = temp.path() / "run" / "pilloscope";
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp.path() / "run").string()},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
    }

    Child launch() { return Child({PILLOSCOPE_PROGRAM}, env, output().string()); }
    fs::path output() const { return temp.path() / "out.txt"; }
    std::string said() const { return read_file(output()); }

    std::vector<json> logged(const std::function<bool(const json&)>& ok) {
        std::vector<json> found;
        for (auto& line : read_log(log)) {
            if (ok(line)) {
                found.push_back(line);
            }
        }
        return found;
    }
    std::size_t count(const char* kind, const char* name) {
        return logged([&](auto& l) { return l["kind"] == kind && l["name"] == name; }).size();
    }

    // The HUD's latest rectangles, `pills` of them, once they have stood still for a second.
    std::optional<json> settled_rects(std::size_t pills) {
        std::optional<json> last;
        for (int still = 0; still < 4; ++still) {
            auto hits = logged([&](auto& l) {
                return l["kind"] == "command" && l["name"] == "set_hits" && l["window"] == "main" &&
                       l["data"]["rects"].size() == pills;
            });
            if (hits.empty() || (last && hits.back()["data"]["rects"] != *last)) {
                still = 0;
            }
            if (!hits.empty()) {
                last = hits.back()["data"]["rects"];
            }
            std::this_thread::sleep_for(250ms);
        }
        return last;
    }

    // How many of the pills are drawn mostly red (an ended loop) and how many mostly green (a
    // running one), from a screenshot of the whole screen.
    std::pair<int, int> red_and_green(const json& rects, const std::string& name) {
        const std::string shot = (temp.path() / name).string();
        if (run({"import", "-window", "root", shot}) != 0) {
            return {-1, -1};
        }
        int red = 0, green = 0;
        for (const auto& rect : rects) {
            const auto [r, g] = red_and_green_pixels(shot, rect);
            seen += std::to_string(r) + "/" + std::to_string(g) + " ";
            red += r > 20 && r > g;
            green += g > 20 && g > r;
        }
        return {red, green};
    }

    void end_loop(std::size_t index) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char at[16];
        std::strftime(at, sizeof at, "[%H:%M:%S]", &local);
        write_file(projects[index] / ".loop" / "nohup.out",
                   std::string(at) + " ## Night loop finished\n", WriteMode::append);
    }

    std::string seen;
    Desktop desktop;
    TempFolder temp{"recovery"};
    fs::path home, log, runtime;
    std::vector<fs::path> projects;
    EnvChanges env;
};

// Killed twice while pills show, the HUD's page comes back each time and draws the loop that
// ended meanwhile in its new colour: a frozen last frame would still show it green.
TEST_F(Recovery, TheHudsPageComesBackAfterItsWebProcessIsKilledAndShowsTheNewColour) {
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return desktop.find_hud().has_value(); }, 30s));
    ASSERT_TRUE(eventually([&] { return settled_rects(2).has_value(); }, 30s));
    ASSERT_TRUE(
        eventually([&] { return red_and_green(*settled_rects(2), "start.png").second == 2; }, 10s))
        << "two running loops are drawn green: " << seen;
    for (std::size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::set<pid_t> web;
        ASSERT_TRUE(
            eventually([&] { return (web = web_processes(program.pid())).size() == 1; }, 10s))
            << "the HUD's page alone has a web process";
        const std::size_t asked = count("command", "get_status");
        ASSERT_EQ(kill(*web.begin(), SIGKILL), 0);
        end_loop(round);
        EXPECT_TRUE(eventually([&] { return count("command", "get_status") > asked; }, 15s))
            << "the page is loaded again and asks for the list";
        const std::string shot = "round-" + std::to_string(round) + ".png";
        const int red = static_cast<int>(round) + 1;
        EXPECT_TRUE(eventually(
            [&] {
                auto rects = settled_rects(2);
                return rects && red_and_green(*rects, shot) == std::pair{red, 2 - red};
            },
            20s))
            << "the ended loop is drawn red: "
            << seen.substr(seen.size() > 200 ? seen.size() - 200 : 0);
    }
    EXPECT_EQ(quit_from_tray(program), 0);
    const std::string text = said();
    const std::string line = "Pilloscope: the page index.html stopped (its web process crashed)";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find(line), text.rfind(line)) << "said each time";
}

// A Settings page whose web process is killed comes back as a page that works.
TEST_F(Recovery, ASettingsPageWhoseWebProcessIsKilledComesBackAndStillSaves) {
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return settled_rects(2).has_value(); }, 30s));
    std::set<pid_t> hud;
    ASSERT_TRUE(eventually([&] { return (hud = web_processes(program.pid())).size() == 1; }, 10s));
    ASSERT_TRUE(eventually([&] { return click_tray_item(program.pid(), "Settings\u2026"); }, 10s));
    std::optional<Window> settings;
    ASSERT_TRUE(eventually(
        [&] {
            return (settings = desktop.titled("Pilloscope Settings")) &&
                   count("command", "get_settings") == 1;
        },
        30s));
    std::set<pid_t> page;
    ASSERT_TRUE(eventually(
        [&] {
            page.clear();
            for (pid_t pid : web_processes(program.pid())) {
                if (!hud.contains(pid)) {
                    page.insert(pid);
                }
            }
            return page.size() == 1;
        },
        10s));
    ASSERT_EQ(kill(*page.begin(), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return count("command", "get_settings") == 2; }, 15s))
        << "the page is loaded again";

    // The page has the keyboard: its first stop is the sessions switch, now off.
    auto g = desktop.geometry(*desktop.titled("Pilloscope Settings"));
    desktop.move_pointer(g.x + g.width / 2, g.y + g.height / 2);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(run({"xdotool", "key", "Tab", "space"}), 0);
    EXPECT_TRUE(eventually(
        [&] {
            auto config =
                json::parse(read_file(home / ".pilloscope" / "config.json"), nullptr, false);
            return !config.is_discarded() && config["sessions"] == true;
        },
        20s))
        << read_file(home / ".pilloscope" / "config.json");
    EXPECT_EQ(quit_from_tray(program), 0);
    EXPECT_NE(said().find("Pilloscope: the page settings.html stopped"), std::string::npos)
        << said();
}

// ~/.pilloscope mounted read-only while the program runs: a new arrangement and a dismissal
// each say so in a notice that names the file and the reason, and no file changes.
TEST_F(Recovery, FailedSavesOfTheLayoutAndADismissalAreToldAndChangeNoFile) {
    const fs::path state = home / ".pilloscope";
    write_file(state / "layout.json", "{\n  \"arrange\": \"right\",\n  \"pills\": {}\n}");
    write_file(state / "dismissed.json", "{\n  \"/elsewhere\": \"1\"\n}");
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return settled_rects(2).has_value(); }, 30s));
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::directory_iterator(state)) {
        before[entry.path()] = read_file(entry.path());
    }
    if (run({"mount", "--bind", state.string(), state.string()}) != 0) {
        GTEST_SKIP() << "a read-only mount needs root (CAP_SYS_ADMIN), which this run lacks";
    }
    struct Unmount {
        fs::path folder;
        ~Unmount() { (void)run({"umount", "-l", folder.string()}); }
    } unmount{state};
    if (run({"mount", "-o", "remount,bind,ro", state.string()}) != 0) {
        GTEST_SKIP() << "this system refuses to make a bind mount read-only";
    }

    ASSERT_TRUE(eventually(
        [&] {
            return click_tray_path(program.pid(), {"Arrange Pills", "Line Across the Bottom"});
        },
        10s));
    EXPECT_TRUE(eventually(
        [&] { return desktop.titled("Pilloscope can't save the pills' places").has_value(); }, 20s))
        << "a notice";
    const std::string layout_line =
        "Pilloscope can't save the pills' places: ~/.pilloscope/layout.json: Read-only file system";
    EXPECT_NE(said().find(layout_line), std::string::npos) << said();

    ASSERT_TRUE(eventually(
        [&] {
            return click_tray_path(program.pid(), {"alpha", "Dismiss"});
        },
        10s));
    EXPECT_TRUE(eventually(
        [&] { return desktop.titled("Pilloscope can't dismiss the pill").has_value(); }, 20s));
    EXPECT_NE(said().find("Pilloscope can't dismiss the pill: ~/.pilloscope/dismissed.json: "
                          "Read-only file system"),
              std::string::npos)
        << said();
    std::map<fs::path, std::string> after;
    for (const auto& entry : fs::directory_iterator(state)) {
        after[entry.path()] = read_file(entry.path());
    }
    EXPECT_EQ(after, before) << "every file stays byte for byte";
    // The list still holds the pill that could not be dismissed.
    auto lists = logged([](auto& l) { return l["kind"] == "event" && l["name"] == "loops"; });
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back()["data"].size(), 2u);
    EXPECT_EQ(quit_from_tray(program), 0);
}

// Every connection the program holds on the session bus answers; the bus killed, the program
// goes on, its HUD still follows the loops, and it says that the tray is gone.
TEST_F(Recovery, ItsBusConnectionsAnswerAndLosingTheBusIsNoQuitAndTheHudGoesOn) {
    const fs::path address_file = temp.path() / "bus-address";
    Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {},
              address_file.string());
    std::string address;
    ASSERT_TRUE(eventually(
        [&] {
            std::ifstream in(address_file);
            std::getline(in, address);
            return !address.empty();
        },
        10s));
    env["DBUS_SESSION_BUS_ADDRESS"] = address;
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return settled_rects(2).has_value(); }, 30s));
    const fs::path scratch = temp.path() / "bus-reply";
    ASSERT_TRUE(
        eventually([&] { return !bus_names_of(address, scratch, program.pid()).empty(); }, 20s))
        << "the program is on the private bus";
    // Each of the program's connections answers a call (the bus answers "Ping" for none).
    const auto held = bus_names_of(address, scratch, program.pid());
    EXPECT_FALSE(held.empty());
    SCOPED_TRACE(::testing::PrintToString(held));
    for (const auto& name : held) {
        EXPECT_NE(
            bus_reply(address, scratch, {"--dest=" + name, "/", "org.freedesktop.DBus.Peer.Ping"})
                .find("method return"),
            std::string::npos)
            << name << " does not answer";
    }

    bus = Child();
    EXPECT_TRUE(eventually(
        [&] { return said().find("the session bus went away") != std::string::npos; }, 10s))
        << said();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(program.running()) << said();

    end_loop(0);
    EXPECT_TRUE(eventually(
        [&] {
            for (auto& line :
                 logged([](auto& l) { return l["kind"] == "event" && l["name"] == "loops"; })) {
                for (auto& item : line["data"]) {
                    if (item["id"] == projects[0].string() && item["state"] != "running") {
                        return true;
                    }
                }
            }
            return false;
        },
        20s))
        << "the HUD is sent the ended loop";
    ASSERT_TRUE(program.running());
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.wait(20s), 0);
}

class RecoveryOnAPrivateDisplay : public Recovery {
protected:
    RecoveryOnAPrivateDisplay() : Recovery(Compositor::none) { desktop.start_compositor(); }
};

// The X server ending takes the program with it: a non-zero status and a line, with its
// runtime files removed as a quit removes them.
TEST_F(RecoveryOnAPrivateDisplay, LosingTheDisplayEndsWithALineAndNoLeftovers) {
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return settled_rects(2).has_value(); }, 30s));
    ASSERT_TRUE(desktop.end_display());
    auto status = program.wait(20s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(said().find("Pilloscope: the connection to the X display"), std::string::npos)
        << said();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(runtime)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"dev.pilloscope.pilloscope.lock"})
        << "icon folder and socket removed; the lock file alone stays";
}

} // namespace
} // namespace pilloscope::test_support
