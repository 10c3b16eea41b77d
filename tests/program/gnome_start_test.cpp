// The real program started again and again on GNOME's Wayland session (mutter with its
// Xwayland), with no input in between: each start shows its pill by itself, and the first
// double click after a start opens it. What the HUD shows is read from its X window, which
// holds what the program drew, and from whether mutter lets Xwayland show that.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "gnome_desktop.hpp"
#include "one_loop_home.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] bool holds(const Box& other) const {
        return x <= other.x && y <= other.y && x + width >= other.x + other.width &&
               y + height >= other.y + other.height;
    }
};

std::string describe(const Box& box) {
    return std::to_string(box.width) + "x" + std::to_string(box.height) + " at " +
           std::to_string(box.x) + "," + std::to_string(box.y);
}

// The HUD's X window as an X client of the same Xwayland sees it.
struct HudSight {
    Box window;
    long drawn_pixels = 0;     // not fully clear
    bool commits_held = false; // mutter keeps Xwayland from showing the window's frames
};

class XwaylandLook {
public:
    explicit XwaylandLook(const GnomeDesktop& desktop) {
        EnvOverride authority("XAUTHORITY", desktop.x_authority());
        x_ = XOpenDisplay(desktop.x_display().c_str());
        // The HUD's windows come and go between starts; a vanished one is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XwaylandLook() {
        if (x_) {
            XCloseDisplay(x_);
        }
    }
    XwaylandLook(const XwaylandLook&) = delete;
    XwaylandLook& operator=(const XwaylandLook&) = delete;

    [[nodiscard]] bool open() const { return x_ != nullptr; }

    // The program's largest window, nothing while there is none.
    std::optional<HudSight> hud() {
        auto found = largest_program_window(x_);
        XWindowAttributes best{};
        if (!found || !XGetWindowAttributes(x_, *found, &best)) {
            return std::nullopt;
        }
        HudSight sight{{best.x, best.y, best.width, best.height}};
        if (XImage* image =
                XGetImage(x_, *found, 0, 0, best.width, best.height, AllPlanes, ZPixmap)) {
            for (int y = 0; y < best.height; ++y) {
                for (int x = 0; x < best.width; ++x) {
                    sight.drawn_pixels += XGetPixel(image, x, y) != 0 ? 1 : 0;
                }
            }
            XDestroyImage(image);
        }
        sight.commits_held = commits_held(*found);
        return sight;
    }

private:
    bool commits_held(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool held = false;
        if (XGetWindowProperty(x_, window, XInternAtom(x_, "_XWAYLAND_ALLOW_COMMITS", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            held = items == 1 && *reinterpret_cast<unsigned long*>(data) == 0;
            XFree(data);
        }
        return held;
    }

    Display* x_ = nullptr;
};

class StartsOnGnome : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/mutter")) {
            GTEST_SKIP() << "mutter is not installed";
        }
        ASSERT_TRUE(desktop.ready()) << desktop.mutter_log();
    }

    Child launch() { return loop.launch(desktop.x_client()); }

    // The pill's rectangle as the page reported it after the log's first `from` lines, once
    // it has kept still for a second and a half.
    std::optional<Box> settled_pill(std::size_t from) {
        std::optional<Box> pill;
        int still = 0;
        eventually(
            [&] {
                auto lines = read_log(loop.log);
                std::optional<Box> last;
                for (std::size_t i = from; i < lines.size(); ++i) {
                    auto& l = lines[i];
                    if (l["kind"] == "command" && l["name"] == "set_hits" &&
                        l["data"]["rects"].size() == 1) {
                        auto r = l["data"]["rects"][0];
                        last =
                            Box{r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
                    }
                }
                still = last && pill && last->x == pill->x && last->y == pill->y &&
                                last->width == pill->width && last->height == pill->height
                            ? still + 1
                            : 0;
                pill = last;
                std::this_thread::sleep_for(250ms);
                return still >= 6;
            },
            60s);
        return still >= 6 ? pill : std::nullopt;
    }

    // Ends the program as a logout would.
    static void stop(Child& program) {
        EXPECT_EQ(kill(program.pid(), SIGTERM), 0);
        EXPECT_EQ(program.wait(20s), 0);
    }

    std::size_t opened() { return loop.opened(); }

    GnomeDesktop desktop;
    TempFolder temp{"gnome-start"};
    OneLoopHome loop{temp.path()};
};

TEST_F(StartsOnGnome, EachStartShowsItsPillWithoutInput) {
    XwaylandLook look(desktop);
    ASSERT_TRUE(look.open());
    // The first start places the pill; the next ones find its place in the layout file.
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const std::size_t from = read_log(loop.log).size();
        Child program = launch();
        auto pill = settled_pill(from);
        ASSERT_TRUE(pill) << "the page reports its pill";
        std::optional<HudSight> seen;
        EXPECT_TRUE(eventually(
            [&] {
                seen = look.hud();
                return seen && seen->window.holds(*pill) &&
                       seen->drawn_pixels >= pill->width * pill->height / 2 && !seen->commits_held;
            },
            20s))
            << "the HUD covers and draws its pill at " << describe(*pill) << "; its window: "
            << (seen ? describe(seen->window) + ", " + std::to_string(seen->drawn_pixels) +
                           " pixels drawn" + (seen->commits_held ? ", held by mutter" : "")
                     : std::string("none"));
        stop(program);
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(StartsOnGnome, TheFirstDoubleClickAfterAStartOpensThePillOverAnXWindow) {
    const std::string presses_file = (temp.path() / "presses.txt").string();
    Child below({PILLOSCOPE_PRESS_WINDOW}, desktop.x_client(), presses_file);
    ASSERT_TRUE(eventually(
        [&] { return read_file(presses_file).find("mapped") != std::string::npos; }, 30s));
    auto presses = [&] {
        std::string text = read_file(presses_file);
        int count = 0;
        for (auto at = text.find("press "); at != std::string::npos;
             at = text.find("press ", at + 1)) {
            ++count;
        }
        return count;
    };
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const std::size_t from = read_log(loop.log).size();
        Child program = launch();
        auto pill = settled_pill(from);
        ASSERT_TRUE(pill) << "the page reports its pill";
        const std::size_t before = opened();
        const int pressed = presses();
        desktop.move_to(pill->x + pill->width / 2, pill->y + pill->height / 2);
        desktop.click(2);
        EXPECT_TRUE(eventually([&] { return opened() > before; }, 10s))
            << "the first double click opens the pill's folder";
        EXPECT_EQ(presses(), pressed) << "the window below gets nothing from it";
        stop(program);
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace pilloscope::test_support
