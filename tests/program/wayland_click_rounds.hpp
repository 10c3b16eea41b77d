#pragma once
// The real program on a Wayland desktop (the compositor with its Xwayland): the HUD is an X
// window among Wayland ones, and clicks come as a mouse sends them. The compositor routes each
// click by what it knows of the HUD's window, whatever the pointer did before, so every case
// is tried over several rounds. A test names its desktop, which starts the compositor and
// sends the mouse input, and what stands for an X11 window below the HUD.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "one_loop_home.hpp"
#include "process.hpp"
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::test_support {

// press_window on a display: a window that fills it and logs every press it gets.
class PressWindow {
public:
    PressWindow(const EnvChanges& env, std::filesystem::path log)
        : log_(std::move(log)), child_({PILLOSCOPE_PRESS_WINDOW}, env, log_.string()) {}

    [[nodiscard]] bool mapped() const {
        return read_file(log_).find("mapped") != std::string::npos;
    }
    [[nodiscard]] int presses() const {
        const std::string text = read_file(log_);
        int count = 0;
        for (auto at = text.find("press "); at != std::string::npos;
             at = text.find("press ", at + 1)) {
            ++count;
        }
        return count;
    }
    [[nodiscard]] std::string log() const { return read_file(log_); }

private:
    std::filesystem::path log_;
    Child child_;
};

template <class Desktop> class WaylandClickRounds : public ::testing::Test {
protected:
    using Spot = std::pair<int, int>;

    // What the compositor said, for a failure's message.
    virtual std::string compositor_log() const = 0;

    Child launch() { return loop.launch(desktop.x_client()); }

    // The middle of the first single pill the page reported, in display pixels.
    std::optional<Spot> pill() {
        std::optional<Spot> middle;
        eventually(
            [&] {
                for (auto& l : read_log(loop.log)) {
                    if (l["name"] == "set_hits" && l["data"]["rects"].size() == 1) {
                        auto r = l["data"]["rects"][0];
                        middle = {static_cast<int>(r[0].get<double>() + r[2].get<double>() / 2),
                                  static_cast<int>(r[1].get<double>() + r[3].get<double>() / 2)};
                    }
                }
                return middle.has_value();
            },
            std::chrono::seconds(60));
        return middle;
    }

    std::size_t opened() { return loop.opened(); }

    // A double click on the pill opens the folder once more; `presses` (what the window
    // below got) must not change meanwhile.
    template <class F> void open_from_pill(Spot at, F presses) {
        const std::size_t before = opened();
        const int below = presses();
        desktop.move_to(at.first, at.second);
        desktop.click(2);
        EXPECT_TRUE(eventually([&] { return opened() > before; }, std::chrono::seconds(10)))
            << "a double click on the pill opens its folder";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(presses(), below) << "the window below gets nothing from a click on the pill";
    }

    // A click away from the pill reaches the window below.
    template <class F> void click_beside(F presses) {
        const int before = presses();
        desktop.move_to(400, 540);
        desktop.click();
        EXPECT_TRUE(eventually([&] { return presses() > before; }, std::chrono::seconds(10)))
            << "a click away from the pill reaches the window below";
    }

    // Over a Wayland window, then over the bare desktop, then over the X11 window that
    // `x_window_below` maps (with mapped() and presses()), and the program still ends well.
    template <class MakeXWindow> void every_round(MakeXWindow x_window_below) {
        auto below =
            std::make_unique<PressWindow>(desktop.wayland_client(), temp.path() / "presses.txt");
        ASSERT_TRUE(eventually([&] { return below->mapped(); }, std::chrono::seconds(30)));
        auto wayland_presses = [&] { return below->presses(); };

        click_beside(wayland_presses);
        ASSERT_FALSE(HasFailure())
            << "the desktop's own input reaches its window: " << below->log() << compositor_log();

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

        auto x_below = x_window_below();
        ASSERT_TRUE(eventually([&] { return x_below.mapped(); }, std::chrono::seconds(20)));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("over an X11 window, round " + std::to_string(round + 1));
            click_beside([&] { return x_below.presses(); });
            open_from_pill(*at, [&] { return x_below.presses(); });
        }
        EXPECT_TRUE(kill(program.pid(), SIGTERM) == 0);
        EXPECT_EQ(program.wait(std::chrono::seconds(20)), 0);
    }

    Desktop desktop;
    TempFolder temp{"wayland-program"};
    OneLoopHome loop{temp.path()};
};

} // namespace pilloscope::test_support
