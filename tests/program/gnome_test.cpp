// The real program on GNOME's Wayland session (mutter with its Xwayland): the HUD is an X
// window among Wayland ones, and clicks come as a mouse sends them. The compositor routes each
// click by what it knows of the HUD's window, whatever the pointer did before, so every case
// is tried over several rounds.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "gnome_desktop.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;

// Records its arguments, NUL-separated, one launch a line: the configured editor.
const char* editor_script = "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$0.log\"\n"
                            "echo >> \"$0.log\"\n";

std::size_t lines_in(const std::filesystem::path& file) {
    std::string text = read_file(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// An X11 window of the desktop's Xwayland that counts the presses it gets.
class XPressWindow {
public:
    explicit XPressWindow(const GnomeDesktop& desktop) {
        EnvOverride authority("XAUTHORITY", desktop.x_authority());
        x_ = XOpenDisplay(desktop.x_display().c_str());
        if (!x_) {
            return;
        }
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x3366CC;
        attributes.event_mask = ButtonPressMask | StructureNotifyMask;
        window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, GnomeDesktop::width,
                                GnomeDesktop::height, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XStoreName(x_, window_, "x-press-window");
        XMapWindow(x_, window_);
        XFlush(x_);
    }
    ~XPressWindow() {
        if (x_) {
            XCloseDisplay(x_);
        }
    }
    XPressWindow(const XPressWindow&) = delete;
    XPressWindow& operator=(const XPressWindow&) = delete;

    // Reads what came; true once the window has been mapped.
    bool mapped() {
        read();
        return mapped_;
    }
    int presses() {
        read();
        return presses_;
    }

private:
    void read() {
        while (x_ && XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            presses_ += event.type == ButtonPress ? 1 : 0;
            mapped_ = mapped_ || event.type == MapNotify;
        }
    }

    Display* x_ = nullptr;
    Window window_ = 0;
    int presses_ = 0;
    bool mapped_ = false;
};

class OnGnome : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/mutter")) {
            GTEST_SKIP() << "mutter is not installed";
        }
        ASSERT_TRUE(desktop.ready()) << desktop.mutter_log();
        home = temp.path() / "home";
        project = home / "work" / "demo-loop";
        log = temp.path() / "bridge.jsonl";
        editor = temp.path() / "bin" / "editor";
        write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
        write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
        write_file(project / "PROGRESS.md", "- [ ] first task\n");
        write_file(editor, editor_script);
        std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
        write_file(temp.path() / "data" / "applications" / "recorder-editor.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder Editor\nExec=" +
                       editor.string() + " %F\n");
        write_file(home / ".pilloscope" / "config.json",
                   nlohmann::json({{"projects", {project.string()}},
                                   {"scan", nlohmann::json::array()},
                                   {"sessions", false},
                                   {"editor", "Recorder Editor"}})
                       .dump());
        std::filesystem::create_directory(temp.path() / "run");
    }

    Child launch() {
        EnvChanges env = desktop.x_client();
        env["HOME"] = home.string();
        env["XDG_RUNTIME_DIR"] = (temp.path() / "run").string();
        env["XDG_DATA_HOME"] = (temp.path() / "data").string();
        env["PILLOSCOPE_TEST_LOG"] = log.string();
        return Child({PILLOSCOPE_PROGRAM}, env, (temp.path() / "program.txt").string());
    }

    // The middle of the first single pill the page reported, in display pixels.
    std::optional<std::pair<int, int>> pill() {
        std::optional<std::pair<int, int>> middle;
        eventually(
            [&] {
                for (auto& l : read_log(log)) {
                    if (l["name"] == "set_hits" && l["data"]["rects"].size() == 1) {
                        auto r = l["data"]["rects"][0];
                        middle = {static_cast<int>(r[0].get<double>() + r[2].get<double>() / 2),
                                  static_cast<int>(r[1].get<double>() + r[3].get<double>() / 2)};
                    }
                }
                return middle.has_value();
            },
            60s);
        return middle;
    }

    std::size_t opened() { return lines_in(editor.string() + ".log"); }

    // A double click on the pill opens the folder once more; `presses` (what the window
    // below got) must not change meanwhile.
    template <class F> void open_from_pill(std::pair<int, int> at, F presses) {
        const std::size_t before = opened();
        const int below = presses();
        desktop.move_to(at.first, at.second);
        desktop.click(2);
        EXPECT_TRUE(eventually([&] { return opened() > before; }, 10s))
            << "a double click on the pill opens its folder";
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(presses(), below) << "the window below gets nothing from a click on the pill";
    }

    // A click away from the pill reaches the window below.
    template <class F> void click_beside(F presses) {
        const int before = presses();
        desktop.move_to(400, 540);
        desktop.click();
        EXPECT_TRUE(eventually([&] { return presses() > before; }, 10s))
            << "a click away from the pill reaches the window below";
    }

    GnomeDesktop desktop;
    TempFolder temp{"gnome-program"};
    std::filesystem::path home, project, log, editor;
};

TEST_F(OnGnome, PillsTakeTheirClicksAndEveryOtherClickFallsThrough) {
    // A Wayland window below, which records its presses.
    const std::string presses_file = (temp.path() / "presses.txt").string();
    auto below = std::make_unique<Child>(std::vector<std::string>{PILLOSCOPE_PRESS_WINDOW},
                                         desktop.wayland_client(), presses_file);
    ASSERT_TRUE(eventually(
        [&] { return read_file(presses_file).find("mapped") != std::string::npos; }, 30s));
    auto wayland_presses = [&] {
        std::string text = read_file(presses_file);
        int count = 0;
        for (auto at = text.find("press "); at != std::string::npos;
             at = text.find("press ", at + 1)) {
            ++count;
        }
        return count;
    };

    click_beside(wayland_presses);
    ASSERT_FALSE(HasFailure()) << "the desktop's own input reaches its window: "
                               << read_file(presses_file) << desktop.mutter_log();

    Child program = launch();
    auto at = pill();
    ASSERT_TRUE(at);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("over a Wayland window, round " + std::to_string(round + 1));
        click_beside(wayland_presses);
        open_from_pill(*at, wayland_presses);
        click_beside(wayland_presses);
    }

    below.reset();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("over the bare desktop, round " + std::to_string(round + 1));
        open_from_pill(*at, [] { return 0; });
    }

    XPressWindow x_below(desktop);
    ASSERT_TRUE(eventually([&] { return x_below.mapped(); }, 20s));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("over an X11 window, round " + std::to_string(round + 1));
        click_beside([&] { return x_below.presses(); });
        open_from_pill(*at, [&] { return x_below.presses(); });
    }
    EXPECT_TRUE(kill(program.pid(), SIGTERM) == 0);
    EXPECT_EQ(program.wait(20s), 0);
}

} // namespace
} // namespace pilloscope::test_support
