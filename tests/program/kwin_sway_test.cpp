// The click rounds on KDE's compositor (kwin_wayland) and on a wlroots one (sway), each with its
// own Xwayland, and press_window on that Xwayland as the X11 window below the HUD.

#include <gtest/gtest.h>

#include <string>

#include "kwin_desktop.hpp"
#include "sway_desktop.hpp"
#include "wayland_click_rounds.hpp"

namespace pilloscope::test_support {
namespace {

template <class Desktop> class OnDesktop : public WaylandClickRounds<Desktop> {
protected:
    void SetUp() override {
        if (!this->desktop.cannot_run().empty()) {
            GTEST_SKIP() << this->desktop.cannot_run() << "\n" << this->desktop.log();
        }
        ASSERT_TRUE(this->desktop.ready()) << this->desktop.log();
        WaylandClickRounds<Desktop>::SetUp();
    }
    std::string compositor_log() const override { return this->desktop.log(); }
};

struct DesktopName {
    template <class Desktop> static std::string GetName(int) { return Desktop::name; }
};
using Desktops = ::testing::Types<KwinDesktop, SwayDesktop>;
TYPED_TEST_SUITE(OnDesktop, Desktops, DesktopName);

TYPED_TEST(OnDesktop, PillsTakeTheirClicksAndEveryOtherClickFallsThrough) {
    this->every_round(
        [&] { return PressWindow(this->desktop.x_client(), this->temp.path() / "x-presses.txt"); });
}

} // namespace
} // namespace pilloscope::test_support
