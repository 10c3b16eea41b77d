// The real program under an X window manager: the HUD is never withdrawn at start. Withdrawn
// right after its first map, it races with the window manager, which under load can lose the
// window for good.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;

// Whether the X window's class names the program.
bool ours(Display* x, Window window) {
    // XGetClassHint returns zero when the window has no WM_CLASS or is already gone, which is then
    // treated as not the program's.
    XClassHint hint{};
    if (!XGetClassHint(x, window, &hint)) {
        return false;
    }
    const bool named = hint.res_name && std::string(hint.res_name) == "pilloscope";
    // Both strings are allocated by Xlib and are freed whether or not the name matched.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return named;
}

TEST(UnderAWindowManager, TheHudIsNeverWithdrawnAtStart) {
    Desktop desktop;
    Child manager({"openbox", "--sm-disable"});
    // The program starts only once openbox has set _NET_SUPPORTING_WM_CHECK on the root, the mark
    // of a running manager, so the HUD's first map goes through it.
    ASSERT_TRUE(eventually(
        [&] {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Asks for at most one item; items becomes 1 once the property holds the check window
            // and stays 0 while it is absent.
            XGetWindowProperty(desktop.x(), DefaultRootWindow(desktop.x()),
                               XInternAtom(desktop.x(), "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                               False, AnyPropertyType, &type, &format, &items, &after, &data);
            if (data) {
                XFree(data);
            }
            return items == 1;
        },
        10s));
    // A window's withdrawal is said to the root (ICCCM), whether or not it was mapped yet.
    Display* watch = XOpenDisplay(nullptr);
    ASSERT_TRUE(watch);
    // XSync makes the root selection take effect before the program starts, so no UnmapNotify from
    // its first moments is missed.
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    XSync(watch, False);

    TempFolder temp{"window-manager"};
    const auto home = temp.path() / "home";
    const auto project = home / "work" / "demo-loop";
    const auto log = temp.path() / "bridge.jsonl";
    // One project whose loop log holds a started step gives the HUD one pill; the config limits
    // the program to that project, with no scans and no sessions.
    write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
    write_file(home / ".pilloscope" / "hooks-offered", "");
    write_file(home / ".pilloscope" / "config.json",
               nlohmann::json({{"projects", {project.string()}},
                               {"scan", nlohmann::json::array()},
                               {"sessions", false}})
                   .dump());
    // XDG_RUNTIME_DIR must name a folder that exists, so it is made before the program starts.
    std::filesystem::create_directory(temp.path() / "run");
    Child program({PILLOSCOPE_PROGRAM},
                  {{"HOME", home.string()},
                   {"XDG_RUNTIME_DIR", (temp.path() / "run").string()},
                   {"PILLOSCOPE_TEST_LOG", log.string()}},
                  (temp.path() / "program.txt").string());

    int withdrawals = 0;
    ASSERT_TRUE(eventually(
        [&] {
            // Drains every queued event on each poll without blocking; only an UnmapNotify with
            // send_event set on one of the program's windows counts, since a real unmap by the
            // manager arrives with it unset.
            while (XPending(watch) > 0) {
                XEvent event;
                XNextEvent(watch, &event);
                if (event.type == UnmapNotify && event.xunmap.send_event &&
                    ours(watch, event.xunmap.window)) {
                    ++withdrawals;
                }
            }
            // The log is read again on each poll; a set_hits command with exactly one rect means
            // the HUD's page shows the one pill.
            for (auto& l : read_log(log)) {
                if (l["kind"] == "command" && l["name"] == "set_hits" &&
                    l["data"]["rects"].size() == 1) {
                    return true;
                }
            }
            return false;
        },
        30s))
        << "the HUD's page shows the pill";
    // Checked after the wait, so it covers every withdrawal from start until the pill showed.
    EXPECT_EQ(withdrawals, 0) << "the HUD was withdrawn after its first map";
    XCloseDisplay(watch);
    // The program must end on SIGTERM with status 0 within 20 s.
    EXPECT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.wait(20s), 0);
}

} // namespace
} // namespace pilloscope::test_support
