// The pill commands in the real program: a double click opens a loop in the editor, the pill
// menu's Refresh answers after a slow fetch while the HUD keeps answering, Dismiss removes the
// pill for good, and a double click on a session pill activates its terminal window.

#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A recorder for launched programs: its arguments, NUL-separated, one call per line.
const char* recorder_script = "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$0.log\"\n"
                              "echo >> \"$0.log\"\n";

// git whose fetch marks its start and end and is held in between while "git.open" is missing
// beside it (while the stand-in is there, a minute at most, so that none outlives a failed
// test); everything else is the real git.
const char* held_git_script =
    "#!/bin/sh\n"
    "if [ \"$3\" = fetch ]; then\n"
    "  echo start >> \"$0.log\"\n"
    "  n=0\n"
    "  while [ ! -e \"$0.open\" ] && [ -e \"$0\" ] && [ $n -lt 600 ]; do\n"
    "    /bin/sleep 0.1; n=$((n + 1))\n"
    "  done\n"
    "  echo end >> \"$0.log\"\n"
    "  exit 0\n"
    "fi\n"
    "exec /usr/bin/git \"$@\"\n";

void executable(const std::filesystem::path& file, const std::string& text) {
    write_file(file, text);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

class Commands : public ::testing::Test {
protected:
    Commands() {
        home = temp.path() / "home";
        // The offer of the session hooks, made once a few seconds after a first start, is the
        // dialogs' test's: its window would take the focus from a window activated meanwhile.
        write_file(home / ".pilloscope" / "hooks-offered", "");
        project = home / "work" / "demo-loop";
        log = temp.path() / "bridge.jsonl";
        bin = temp.path() / "bin";
        write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
        write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
        write_file(project / "PROGRESS.md", "- [ ] first task\n");
        executable(bin / "editor", recorder_script);
        executable(bin / "git", held_git_script);
        write_file(bin / "git.open", "");
        // The configured editor is found by its desktop entry's name.
        write_file(temp.path() / "data" / "applications" / "recorder-editor.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder Editor\nExec=" +
                       (bin / "editor").string() + " %F\n");
        std::filesystem::create_directory(temp.path() / "run");
        const char* path = std::getenv("PATH");
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp.path() / "run").string()},
               {"XDG_DATA_HOME", (temp.path() / "data").string()},
               {"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
    }

    // Watches the project and any `more`.
    void configure(bool sessions, const std::vector<std::filesystem::path>& more = {}) {
        json projects = json::array({project.string()});
        for (const auto& folder : more) {
            projects.push_back(folder.string());
        }
        write_file(home / ".pilloscope" / "config.json", json({{"projects", projects},
                                                               {"scan", json::array()},
                                                               {"sessions", sessions},
                                                               {"editor", "Recorder Editor"}})
                                                             .dump());
    }

    Child launch() { return Child({PILLOSCOPE_PROGRAM}, env, (temp.path() / "out.txt").string()); }

    // Log lines after the first `from` that satisfy the condition.
    std::vector<json> logged(const std::function<bool(const json&)>& ok, std::size_t from = 0) {
        std::vector<json> found;
        auto lines = read_log(log);
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (ok(lines[i])) {
                found.push_back(lines[i]);
            }
        }
        return found;
    }
    std::size_t log_size() { return read_log(log).size(); }

    static bool is(const json& line, const char* kind, const char* name) {
        return line["kind"] == kind && line["name"] == name;
    }

    // The pill's latest rectangle as the page reported it, once it has stopped changing.
    std::optional<json> settled_rect() {
        std::optional<json> last;
        for (int still = 0; still < 6; ++still) {
            auto hits = logged([](auto& l) {
                return is(l, "command", "set_hits") && l["data"]["rects"].size() == 1;
            });
            if (hits.empty() || (last && hits.back()["data"]["rects"][0] != *last)) {
                still = 0;
            }
            if (!hits.empty()) {
                last = hits.back()["data"]["rects"][0];
            }
            std::this_thread::sleep_for(250ms);
        }
        return last;
    }

    // Whether the pointer is over the HUD where it takes the mouse, whether or not a window
    // manager has put the HUD into a frame of its own.
    bool hud_under_pointer() const {
        Display* x = desktop.x();
        Window at = DefaultRootWindow(x);
        for (int depth = 0; depth < 4; ++depth) {
            Window root = 0, child = 0;
            int rx, ry, wx, wy;
            unsigned mask;
            if (!XQueryPointer(x, at, &root, &child, &rx, &ry, &wx, &wy, &mask) || !child) {
                return false;
            }
            XClassHint hint{};
            if (XGetClassHint(x, child, &hint)) {
                bool ours = hint.res_name && std::string(hint.res_name) == "pilloscope";
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (ours) {
                    return true;
                }
            }
            at = child;
        }
        return false;
    }

    void click_at(int x, int y, const char* button, int times = 1) {
        desktop.move_pointer(x, y);
        ASSERT_TRUE(eventually([&] { return hud_under_pointer(); }, 5s));
        (void)run({"xdotool", "click", "--repeat", std::to_string(times), "--delay", "80", button});
    }

    Desktop desktop;
    TempFolder temp{"program"};
    std::filesystem::path home, project, log, bin;
    EnvChanges env;
};

int middle(const json& rect, int axis) {
    return static_cast<int>(rect[axis].get<double>() + rect[axis + 2].get<double>() / 2);
}

TEST_F(Commands, ALoopOpensInTheEditorRefreshesWhileTheHudAnswersAndIsDismissedForGood) {
    configure(false);
    Child program = launch();
    ASSERT_TRUE(eventually([&] { return desktop.find_hud().has_value(); }, 30s));
    ASSERT_TRUE(eventually([&] { return settled_rect().has_value(); }, 30s));
    auto rect = *settled_rect();

    // A double click goes to the project: the editor's desktop entry gets the folder.
    click_at(middle(rect, 0), middle(rect, 1), "1", 2);
    ASSERT_TRUE(eventually([&] { return !read_file(bin / "editor.log").empty(); }, 10s));
    EXPECT_EQ(read_file(bin / "editor.log"), project.string() + std::string(1, '\0') + "\n");

    // The git fetcher's own first pass must be over, or its end would read as the refresh's.
    ASSERT_TRUE(eventually(
        [&] { return read_file(bin / "git.log").find("end\n") != std::string::npos; }, 30s));

    // Refresh from the pill menu: its fetch is held until the HUD has answered. The refresh
    // button is the menu's first, the dismiss button its last; the menu keeps the pill's right
    // edge.
    auto before_menu = log_size();
    // A right click straight after a double click would count as its third click.
    std::this_thread::sleep_for(1s);
    click_at(middle(rect, 0), middle(rect, 1), "3");
    ASSERT_TRUE(eventually(
        [&] {
            auto menu = settled_rect();
            return menu && (*menu)[2].get<double>() > rect[2].get<double>() + 20 &&
                   !logged([](auto& l) { return is(l, "command", "set_hits"); }, before_menu)
                        .empty();
        },
        10s));
    auto menu = *settled_rect();
    std::filesystem::remove(bin / "git.log");
    std::filesystem::remove(bin / "git.open");
    auto before_refresh = log_size();
    click_at(static_cast<int>(menu[0].get<double>()) + 60, middle(menu, 1), "1");
    ASSERT_TRUE(eventually(
        [&] {
            return !logged([](auto& l) { return is(l, "command", "refresh_loop"); }, before_refresh)
                        .empty();
        },
        10s));
    ASSERT_TRUE(eventually([&] { return read_file(bin / "git.log") == "start\n"; }, 10s));

    // While git is held, the HUD answers: leaving the pill closes its menu and reports the
    // smaller rectangle.
    auto during = log_size();
    desktop.move_pointer(200, 200);
    ASSERT_TRUE(eventually(
        [&] {
            return !logged([](auto& l) { return is(l, "answer", "set_hits"); }, during).empty();
        },
        5s));
    EXPECT_EQ(read_file(bin / "git.log"), "start\n") << "the fetch still runs";
    EXPECT_TRUE(logged([](auto& l) { return is(l, "answer", "refresh_loop"); }).empty());

    write_file(bin / "git.open", "");
    std::vector<json> answer;
    ASSERT_TRUE(eventually(
        [&] {
            answer = logged([](auto& l) { return is(l, "answer", "refresh_loop"); });
            return !answer.empty();
        },
        30s));
    EXPECT_EQ(answer[0]["data"], nullptr);
    // The git fetcher's own first pass may end within this window too, hence only the prefix.
    EXPECT_TRUE(read_file(bin / "git.log").starts_with("start\nend\n"))
        << "answered after the fetch: " << read_file(bin / "git.log");

    // Dismiss: the pill leaves and stays gone across the refresher's next lists.
    rect = *settled_rect();
    click_at(middle(rect, 0), middle(rect, 1), "3");
    std::this_thread::sleep_for(1s);
    menu = *settled_rect();
    auto before_dismiss = log_size();
    click_at(static_cast<int>(menu[0].get<double>() + menu[2].get<double>()) - 35, middle(menu, 1),
             "1");
    ASSERT_TRUE(eventually(
        [&] {
            return !logged([](auto& l) { return is(l, "answer", "dismiss_loop"); }, before_dismiss)
                        .empty();
        },
        10s));
    auto empty_list = [](auto& l) { return is(l, "event", "loops") && l["data"].empty(); };
    ASSERT_TRUE(eventually([&] { return !logged(empty_list, before_dismiss).empty(); }, 20s))
        << "the push without the pill";
    // The refresher sends only a list that changed: one more project watched from now on makes
    // its next pass send one, which must still lack the dismissed pill.
    auto other = home / "work" / "other-loop";
    write_file(other / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
    configure(false, {other});
    auto other_only = [&](auto& l) {
        return is(l, "event", "loops") && l["data"].size() == 1 &&
               l["data"][0]["id"] == other.string();
    };
    ASSERT_TRUE(eventually([&] { return !logged(other_only, before_dismiss).empty(); }, 20s))
        << "a refresher pass with the other project alone";
    auto lists = logged([](auto& l) { return is(l, "event", "loops"); }, before_dismiss);
    EXPECT_TRUE(other_only(lists.back())) << "the last list sent is the one without the pill";
    auto dismissed = json::parse(read_file(home / ".pilloscope" / "dismissed.json"));
    EXPECT_TRUE(dismissed.contains(project.string()));
}

// The process ids of the programs named `command` whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent, const std::string& command) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string stat = read_file(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && read_file(entry.path() / "comm") == command + "\n") {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Field 22 of /proc/<pid>/stat, as the assistant writes it for its own start.
std::string start_ticks(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    return field;
}

std::vector<unsigned long> window_list(Display* x, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 1024, False, type, &actual,
                           &format, &count, &left, &data) == Success &&
        data && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) {
        XFree(data);
    }
    return values;
}

std::optional<Window> window_of(Display* x, pid_t pid) {
    for (auto w : window_list(x, DefaultRootWindow(x), "_NET_CLIENT_LIST", XA_WINDOW)) {
        auto owner = window_list(x, w, "_NET_WM_PID", XA_CARDINAL);
        if (!owner.empty() && static_cast<pid_t>(owner[0]) == pid) {
            return w;
        }
    }
    return std::nullopt;
}

// A window manager runs when the window the root names as its check window exists and names
// itself: one that has ended leaves the root's properties behind, as on a display a test reuses.
bool window_manager_runs(Display* x) {
    auto check = window_list(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) {
        return false;
    }
    auto self = window_list(x, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !self.empty() && self[0] == check[0];
}

std::optional<Window> active_window(Display* x) {
    auto active = window_list(x, DefaultRootWindow(x), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? std::nullopt : std::optional<Window>(active[0]);
}

TEST_F(Commands, ADoubleClickOnASessionPillActivatesItsTerminalWindow) {
    // Activation requests go to a window manager.
    Child manager({"openbox", "--sm-disable"});
    ASSERT_TRUE(eventually([&] { return window_manager_runs(desktop.x()); }, 10s));

    // The session's assistant stands in as a sleep inside its own terminal.
    Child host({"xterm", "-geometry", "40x10+100+600", "-e", "sleep", "600"});
    std::vector<pid_t> assistant;
    ASSERT_TRUE(
        eventually([&] { return !(assistant = children_of(host.pid(), "sleep")).empty(); }, 20s));
    std::optional<Window> host_window;
    ASSERT_TRUE(eventually(
        [&] { return (host_window = window_of(desktop.x(), host.pid())).has_value(); }, 20s));
    Child other({"xterm", "-geometry", "40x10+600+600"});
    std::optional<Window> other_window;
    ASSERT_TRUE(eventually(
        [&] { return (other_window = window_of(desktop.x(), other.pid())).has_value(); }, 20s));
    ASSERT_TRUE(eventually([&] { return active_window(desktop.x()) == other_window; }, 10s))
        << "the later terminal is the active one";

    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    pid_t pid = assistant[0];
    write_file(home / ".claude" / "sessions" / (std::to_string(pid) + ".json"),
               json({{"pid", pid},
                     {"sessionId", "0b5d6e2c-1f1e-4a53-9d7e-2a4c8f1b9e01"},
                     {"cwd", project.string()},
                     {"startedAt", now},
                     {"procStart", start_ticks(pid)},
                     {"status", "busy"},
                     {"statusUpdatedAt", now}})
                   .dump());
    // Only the session is watched.
    write_file(home / ".pilloscope" / "config.json", json({{"projects", json::array()},
                                                           {"scan", json::array()},
                                                           {"sessions", true},
                                                           {"editor", "Recorder Editor"}})
                                                         .dump());

    Child program = launch();
    std::string id = "session:" + std::to_string(pid);
    ASSERT_TRUE(eventually(
        [&] {
            return !logged([&](auto& l) {
                        return is(l, "event", "loops") && l["data"].size() == 1 &&
                               l["data"][0]["id"] == id;
                    }).empty();
        },
        30s));
    ASSERT_TRUE(eventually([&] { return settled_rect().has_value(); }, 30s));
    auto rect = *settled_rect();
    click_at(middle(rect, 0), middle(rect, 1), "1", 2);
    ASSERT_TRUE(eventually(
        [&] {
            return !logged([&](auto& l) {
                        return is(l, "answer", "focus_project") && l["data"] == nullptr;
                    }).empty();
        },
        10s));
    EXPECT_TRUE(eventually([&] { return active_window(desktop.x()) == host_window; }, 10s))
        << "the session's terminal is the active window";
    EXPECT_TRUE(read_file(bin / "editor.log").empty()) << "the host was found: no editor";
}

} // namespace
} // namespace pilloscope::test_support
