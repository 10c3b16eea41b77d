// The real program on two real monitors (Xorg's dummy driver, no window manager): every pill
// stays whole on the HUD's display across restarts and display switches, pills stay apart, an
// opened pill grows inwards, the tray's check follows the HUD and a drag across the displays'
// edge lasts as long as the button is held.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"
#include "two_displays.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Rect {
    double x, y, width, height;
    [[nodiscard]] double right() const { return x + width; }
    [[nodiscard]] double bottom() const { return y + height; }
    [[nodiscard]] double middle_x() const { return x + width / 2; }
    [[nodiscard]] double middle_y() const { return y + height / 2; }
};

bool inside(const Rect& r, double width, double height) {
    return r.x >= 0 && r.y >= 0 && r.right() <= width && r.bottom() <= height;
}

std::string text(const std::vector<Rect>& rects) {
    std::string out;
    for (const auto& r : rects) {
        out += " [" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
               std::to_string(r.width) + ", " + std::to_string(r.height) + "]";
    }
    return out;
}

bool apart(const Rect& a, const Rect& b) {
    return a.right() <= b.x || b.right() <= a.x || a.bottom() <= b.y || b.bottom() <= a.y;
}

constexpr Desktop::Geometry left_display{0, 0, 1920, 1080};
constexpr Desktop::Geometry right_display{1920, 0, 1280, 1024};

class TwoDisplaysProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screens.up()) {
            GTEST_SKIP() << screens.why();
        }
        desktop.emplace();
        home = temp.path() / "home";
        log = temp.path() / "bridge.jsonl";
        std::filesystem::create_directory(temp.path() / "run");
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp.path() / "run").string()},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
    }

    [[nodiscard]] std::string id(const char* name) const { return (home / "work" / name).string(); }

    // Running loops with these names, the only ones watched.
    void watch(const std::vector<const char*>& names) {
        json projects = json::array();
        for (const char* name : names) {
            auto project = home / "work" / name;
            write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
            write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
            write_file(project / "PROGRESS.md", "- [ ] first task\n");
            projects.push_back(project.string());
        }
        write_file(
            home / ".pilloscope" / "config.json",
            json({{"projects", projects}, {"scan", json::array()}, {"sessions", false}}).dump());
    }

    void write_layout(const json& layout) {
        write_file(home / ".pilloscope" / "layout.json", layout.dump());
    }

    // Another build may be tried with PILLOSCOPE_PROGRAM_UNDER_TEST (to show a test failing on
    // it).
    Child launch() {
        const char* other = std::getenv("PILLOSCOPE_PROGRAM_UNDER_TEST");
        return Child({other ? other : PILLOSCOPE_PROGRAM}, env,
                     (temp.path() / "program.txt").string());
    }

    // Starts the program with this layout, watching these loops, and waits until the HUD is on
    // the display and has reported a rectangle for each loop.
    bool start(Child& program, const json& layout, const std::vector<const char*>& names,
               const Desktop::Geometry& on) {
        write_layout(layout);
        watch(names);
        program = launch();
        return hud_on(on) &&
               hits_become([&](const auto& rects) { return rects.size() == names.size(); });
    }

    // Puts the pointer on the middle of a reported rectangle and waits until the HUD takes it.
    bool point_at(const Rect& r, const Desktop::Geometry& on) {
        auto hud = desktop->find_hud();
        desktop->move_pointer(on.x + static_cast<int>(r.middle_x()),
                              on.y + static_cast<int>(r.middle_y()));
        return hud && eventually([&] { return desktop->under_pointer() == *hud; }, 10s);
    }

    static void stop(Child& program) {
        kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.wait(20s), 0);
    }

    // The pills' rectangles as the page reported them last.
    std::vector<Rect> hits() {
        std::vector<Rect> rects;
        for (const auto& line : read_log(log)) {
            if (!line.is_object() || line.value("name", "") != "set_hits" ||
                line.value("window", "") != "main" || !line.contains("data") ||
                !line["data"].is_object() || !line["data"].contains("rects")) {
                continue;
            }
            rects.clear();
            for (const auto& r : line["data"]["rects"]) {
                rects.push_back({r[0].get<double>(), r[1].get<double>(), r[2].get<double>(),
                                 r[3].get<double>()});
            }
        }
        return rects;
    }

    // Waits until the reported rectangles satisfy the condition.
    bool hits_become(const std::function<bool(const std::vector<Rect>&)>& ok,
                     std::chrono::milliseconds limit = 30s) {
        return eventually([&] { return ok(hits()); }, limit);
    }

    // The HUD's window covers only its pills with their glow, so it is on a display when it
    // lies wholly inside it.
    bool hud_on(const Desktop::Geometry& want) {
        bool inside = eventually(
            [&] {
                auto hud = desktop->find_hud();
                if (!hud) {
                    return false;
                }
                auto g = desktop->geometry(*hud);
                return g.width > 1 && g.height > 1 && g.x >= want.x && g.y >= want.y &&
                       g.x + g.width <= want.x + want.width &&
                       g.y + g.height <= want.y + want.height;
            },
            30s);
        if (!inside) {
            if (auto hud = desktop->find_hud()) {
                auto g = desktop->geometry(*hud);
                ADD_FAILURE() << "the HUD is at " << g.x << "," << g.y << " " << g.width << "x"
                              << g.height;
            }
        }
        return inside;
    }

    // The display items of the tray's "Arrange Pills" submenu: text and check.
    static std::vector<std::pair<std::string, bool>>
    display_items(pid_t pid, DbusMenuNode* found = nullptr, const std::string& text = "") {
        std::vector<std::pair<std::string, bool>> items;
        DbusMenu menu(pid);
        auto root = menu.layout();
        if (!root) {
            return items;
        }
        for (const auto& entry : root->children) {
            if (entry.text != "Arrange Pills") {
                continue;
            }
            for (const auto& item : entry.children) {
                if (item.text.starts_with("On ")) {
                    items.emplace_back(item.text, item.toggle_state == 1);
                    if (found && item.text == text) {
                        *found = item;
                    }
                }
            }
        }
        return items;
    }

    // Chooses "On <label>" in the tray.
    static bool choose_display(pid_t pid, const std::string& label) {
        return eventually(
            [&] {
                DbusMenuNode item;
                item.id = -1;
                (void)display_items(pid, &item, "On " + label);
                return item.id >= 0 && DbusMenu(pid).click(item.id);
            },
            20s);
    }

    TempFolder temp{"displays"};
    TwoDisplays screens{temp.path()};
    std::optional<Desktop> desktop;
    std::filesystem::path home, log;
    EnvChanges env;
};

TEST_F(TwoDisplaysProgram, ASavedSpotOffTheDisplayIsPulledInAtStart) {
    // Where a drag on the larger display left it, with the smaller one chosen since.
    Child program;
    ASSERT_TRUE(
        start(program,
              {{"arrange", "free"},
               {"display", "DUMMY1"},
               {"pills", {{id("alpha"), {{"h", "l"}, {"x", 1373}, {"v", "t"}, {"y", 300}}}}}},
              {"alpha"}, right_display));
    EXPECT_TRUE(hits_become([](const auto& rects) {
        return rects.size() == 1 && inside(rects[0], 1280, 1024);
    })) << "the pill lies wholly on the display:"
        << text(hits());
    stop(program);
}

TEST_F(TwoDisplaysProgram, PillsPinnedFromTopAndBottomStayApartOnALowerDisplay) {
    // 62 px between their middles on 1080 rows, 6 px on 1024.
    Child program;
    ASSERT_TRUE(start(program,
                      {{"arrange", "free"},
                       {"pills",
                        {{id("alpha"), {{"h", "r"}, {"x", 10}, {"v", "t"}, {"y", 500}}},
                         {id("beta"), {{"h", "r"}, {"x", 10}, {"v", "b"}, {"y", 518}}}}}},
                      {"alpha", "beta"}, left_display));
    ASSERT_TRUE(choose_display(program.pid(), "DUMMY1"));
    ASSERT_TRUE(hud_on(right_display));
    EXPECT_TRUE(hits_become([](const auto& rects) {
        return rects.size() == 2 && inside(rects[0], 1280, 1024) && inside(rects[1], 1280, 1024) &&
               apart(rects[0], rects[1]);
    })) << "both pills whole on the display, neither over the other:"
        << text(hits());
    stop(program);
}

TEST_F(TwoDisplaysProgram, APillPulledInOpensIntoTheDisplay) {
    // Pinned left: on 1920 columns an open pill fits to its right, on 1280 it would not.
    Child program;
    ASSERT_TRUE(
        start(program,
              {{"arrange", "free"},
               {"pills", {{id("alpha"), {{"h", "l"}, {"x", 1373}, {"v", "t"}, {"y", 300}}}}}},
              {"alpha"}, left_display));
    ASSERT_TRUE(choose_display(program.pid(), "DUMMY1"));
    ASSERT_TRUE(hud_on(right_display));
    ASSERT_TRUE(hits_become([](const auto& rects) {
        return rects.size() == 1 && inside(rects[0], 1280, 1024);
    })) << text(hits());
    ASSERT_TRUE(point_at(hits()[0], right_display));
    ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
    EXPECT_TRUE(hits_become([](const auto& rects) {
        return rects.size() == 1 && rects[0].width >= 400 && inside(rects[0], 1280, 1024);
    })) << "the open pill shows whole: "
        << hits()[0].x << " + " << hits()[0].width;
    stop(program);
}

TEST_F(TwoDisplaysProgram, TheTraysCheckFollowsTheHudToANewPrimaryDisplay) {
    Child program;
    ASSERT_TRUE(start(program, json::object(), {"alpha"}, left_display));
    using Items = std::vector<std::pair<std::string, bool>>;
    ASSERT_TRUE(eventually(
        [&] {
            return display_items(program.pid()) == Items{{"On DUMMY0", true}, {"On DUMMY1", false}};
        },
        20s));
    ASSERT_EQ(run({"xrandr", "--output", "DUMMY1", "--primary"}), 0);
    ASSERT_TRUE(hud_on(right_display));
    // The refresh that moved the window is the one whose menu checks the new display; the
    // limit leaves room for one more.
    EXPECT_TRUE(eventually(
        [&] {
            return display_items(program.pid()) == Items{{"On DUMMY0", false}, {"On DUMMY1", true}};
        },
        12s));
    stop(program);
}

TEST_F(TwoDisplaysProgram, ADragAcrossTheDisplaysEdgeLastsUntilTheButtonIsReleased) {
    Child program;
    ASSERT_TRUE(start(program,
                      {{"arrange", "free"},
                       {"pills", {{id("alpha"), {{"h", "r"}, {"x", 10}, {"v", "t"}, {"y", 300}}}}}},
                      {"alpha"}, left_display));
    Rect chip = hits()[0];
    ASSERT_TRUE(point_at(chip, left_display));
    int x = static_cast<int>(chip.middle_x());
    int y = static_cast<int>(chip.middle_y());
    ASSERT_EQ(run({"xdotool", "mousedown", "1"}), 0);
    for (int step = 1; step <= 4; ++step) {
        desktop->move_pointer(x - 10 * step, y + 10 * step);
    }
    ASSERT_TRUE(hits_become([](const auto& rects) {
        return rects.size() == 1 && rects[0].width == 1920 && rects[0].height == 1080;
    })) << "the drag runs and the window takes the whole display";
    // Over onto the other display and back, the button held all the way.
    for (int step = 1; step <= 8; ++step) {
        desktop->move_pointer(1920 + 40 * step, 400);
    }
    for (int step = 1; step <= 8; ++step) {
        desktop->move_pointer(2240 - 90 * step, 400 + 25 * step);
    }
    EXPECT_EQ(hits()[0].width, 1920) << "still dragging before the release";
    ASSERT_EQ(run({"xdotool", "mouseup", "1"}), 0);
    // The pill's middle came with the pointer from (x, y) to (1520, 600).
    const double want_x = chip.middle_x() + (1520 - x);
    const double want_y = chip.middle_y() + (600 - y);
    EXPECT_TRUE(hits_become([&](const auto& rects) {
        return rects.size() == 1 && rects[0].width < 1920 &&
               std::abs(rects[0].middle_x() - want_x) < 20 &&
               std::abs(rects[0].middle_y() - want_y) < 20;
    })) << "dropped where the button went up, not at the edge:"
        << text(hits());
    stop(program);
}

} // namespace
} // namespace pilloscope::test_support
