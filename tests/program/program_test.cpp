// The real program on an X display: it covers the display with a transparent window, sends
// the page its loops, takes the mouse only over reported rectangles, stays single and quits.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"
#include "program_files.hpp"

namespace pilloscope::testing {
namespace {

using namespace std::chrono_literals;

// The pixel's colour as "r,g,b", whatever colour type the file was stored with.
std::string pixel(const std::string& png, int x, int y) {
    Child convert({"convert", png, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                   "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"},
                  {}, png + ".pixel");
    (void)convert.wait(20s);
    std::ifstream in(png + ".pixel");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Program : public ::testing::Test {
protected:
    Program() {
        home = temp.path / "home";
        project = home / "work" / "demo-loop";
        log = temp.path / "bridge.jsonl";
        write(home / ".pilloscope" / "config.json",
              nlohmann::json({{"projects", {project.string()}},
                              {"scan", nlohmann::json::array()},
                              {"sessions", false}})
                  .dump());
        write(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
        write(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
        write(project / "PROGRESS.md", "- [ ] first task\n");
        // A runtime folder of its own, so the test never meets a copy the user runs.
        std::filesystem::create_directory(temp.path / "run");
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp.path / "run").string()},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
    }

    Child launch(const std::string& output) {
        return Child({PILLOSCOPE_PROGRAM}, env, (temp.path / output).string());
    }

    // The first line of the bridge log that satisfies the condition.
    std::optional<nlohmann::json> logged(const std::function<bool(const nlohmann::json&)>& ok) {
        for (auto& line : read_log(log)) {
            if (ok(line)) {
                return line;
            }
        }
        return std::nullopt;
    }

    Desktop desktop;
    Folder temp;
    std::filesystem::path home, project, log;
    EnvChanges env;
};

TEST_F(Program, CoversTheDisplayTakesTheMouseOnlyOverPillsStaysSingleAndQuits) {
    // An ordinary window under where the HUD will be, to be seen through it.
    Window below = desktop.make_window(100, 500, 400, 400, 0x3366CC);
    std::string before = (temp.path / "before.png").string();
    ASSERT_TRUE(eventually(
        [&] {
            return run({"import", "-window", "root", before}) == 0 &&
                   pixel(before, 200, 700) == "51,102,204";
        },
        10s));

    Child first = launch("first.txt");
    std::optional<Window> hud;
    ASSERT_TRUE(eventually([&] { return (hud = desktop.find_hud()).has_value(); }, 30s));
    ASSERT_TRUE(eventually(
        [&] {
            auto g = desktop.geometry(*hud);
            return g.x == 0 && g.y == 0 && g.width == 1920 && g.height == 1080;
        },
        10s))
        << "the window covers the display";

    // The page got "loops" with the project's record and reported one rectangle.
    std::optional<nlohmann::json> loops, hits;
    ASSERT_TRUE(eventually(
        [&] {
            loops = logged([](auto& l) { return l["kind"] == "event" && l["name"] == "loops"; });
            hits = logged([](auto& l) {
                return l["name"] == "set_hits" && l["window"] == "main" &&
                       l["data"]["rects"].size() == 1;
            });
            return loops && hits;
        },
        30s));
    ASSERT_EQ((*loops)["data"].size(), 1u);
    EXPECT_EQ((*loops)["data"][0]["id"], project.string());
    auto rect = (*hits)["data"]["rects"][0];
    int cx = static_cast<int>(rect[0].get<double>() + rect[2].get<double>() / 2);
    int cy = static_cast<int>(rect[1].get<double>() + rect[3].get<double>() / 2);

    desktop.move_pointer(cx, cy);
    EXPECT_TRUE(eventually([&] { return desktop.under_pointer() == *hud; }, 5s))
        << "over the pill the window takes the mouse";
    desktop.move_pointer(200, 700);
    EXPECT_TRUE(eventually([&] { return desktop.under_pointer() == below; }, 5s))
        << "elsewhere clicks fall through to the window below";

    // The pill fades in; composited frames can lag behind the reported rectangle.
    std::string after = (temp.path / "after.png").string();
    EXPECT_TRUE(eventually(
        [&] {
            return run({"import", "-window", "root", after}) == 0 &&
                   pixel(before, cx, cy) != pixel(after, cx, cy);
        },
        10s))
        << "the pill is drawn";
    std::filesystem::copy_file(after, PILLOSCOPE_SCREENSHOT,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(pixel(before, 200, 700), pixel(after, 200, 700)) << "transparent away from pills";

    Child second = launch("second.txt");
    EXPECT_EQ(second.wait(10s), 0) << "a later launch hands over and ends";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(desktop.find_hud(), hud) << "still the one window";

    ASSERT_TRUE(eventually([&] { return click_tray_item(first.pid(), "Quit Pilloscope"); }, 10s));
    EXPECT_EQ(first.wait(10s), 0);
}

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndFails) {
    Folder temp;
    auto output = temp.path / "out.txt";
    Child program({PILLOSCOPE_PROGRAM},
                  {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"HOME", temp.path.string()},
                   {"XDG_RUNTIME_DIR", temp.path.string()}},
                  output.string());
    auto status = program.wait(20s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    std::ifstream in(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "error while running Pilloscope: cannot open the X display (DISPLAY is not set)");
}

} // namespace
} // namespace pilloscope::testing
