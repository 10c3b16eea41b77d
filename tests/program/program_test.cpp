// The real program on an X display: it covers its pills with a transparent window, sends
// the page its loops, takes the mouse only over reported rectangles, stays single and quits.

#include <gtest/gtest.h>

#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop.hpp"
#include "files.hpp"
#include "process.hpp"

namespace pilloscope::test_support {
namespace {

using namespace std::chrono_literals;

// The pixel's colour as "r,g,b", whatever colour type the file was stored with.
std::string pixel(const std::string& png, int x, int y) {
    Child convert({"convert", png, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                   "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"},
                  {}, png + ".pixel");
    (void)convert.wait(20s);
    return read_file(png + ".pixel");
}

// How many pixels of the given area differ between two screenshots.
long changed_pixels(const std::string& a, const std::string& b, int x, int y, int width,
                    int height) {
    std::string area = std::to_string(width) + "x" + std::to_string(height) + "+" +
                       std::to_string(x) + "+" + std::to_string(y);
    std::string counted = b + ".changed";
    Child compare({"compare", "-metric", "AE", "-extract", area, a, b, "null:"}, {}, counted);
    (void)compare.wait(20s);
    std::ifstream in(counted);
    long count = -1;
    in >> count;
    return count;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool has_icon_folder(const std::filesystem::path& folder) {
    for (const auto& name : names_in(folder)) {
        if (name.starts_with("tray-") && !names_in(folder / name).empty() &&
            name != "tray-crashed") {
            return true;
        }
    }
    return false;
}

// The bounding shape's rectangles of a window, as "x,y wxh" each.
std::vector<std::string> bounding_shape(Display* x, Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, w, ShapeBounding, &count, &ordering);
    std::vector<std::string> shape;
    for (int i = 0; i < count; ++i) {
        shape.push_back(std::to_string(rects[i].x) + "," + std::to_string(rects[i].y) + " " +
                        std::to_string(rects[i].width) + "x" + std::to_string(rects[i].height));
    }
    if (rects) {
        XFree(rects);
    }
    return shape;
}

class Program : public ::testing::Test {
protected:
    explicit Program(Compositor compositor = Compositor::any) : desktop(compositor) {
        home = temp.path() / "home";
        project = home / "work" / "demo-loop";
        log = temp.path() / "bridge.jsonl";
        write_file(home / ".pilloscope" / "config.json",
                   nlohmann::json({{"projects", {project.string()}},
                                   {"scan", nlohmann::json::array()},
                                   {"sessions", false}})
                       .dump());
        write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
        write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
        write_file(project / "PROGRESS.md", "- [ ] first task\n");
        // A runtime folder of its own, so the test never meets a copy the user runs.
        std::filesystem::create_directory(temp.path() / "run");
        runtime = temp.path() / "run" / "pilloscope";
        env = {{"HOME", home.string()},
               {"XDG_RUNTIME_DIR", (temp.path() / "run").string()},
               {"PILLOSCOPE_TEST_LOG", log.string()}};
    }

    Child launch(const std::string& output) {
        return Child({PILLOSCOPE_PROGRAM}, env, (temp.path() / output).string());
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

    // The last line of the bridge log that satisfies the condition.
    std::optional<nlohmann::json>
    logged_last(const std::function<bool(const nlohmann::json&)>& ok) {
        std::optional<nlohmann::json> found;
        for (auto& line : read_log(log)) {
            if (ok(line)) {
                found = line;
            }
        }
        return found;
    }

    // The first "set_hits" with one rectangle, waited for.
    std::optional<nlohmann::json> first_pill() {
        std::optional<nlohmann::json> hits;
        eventually(
            [&] {
                hits = logged([](auto& l) {
                    return l["name"] == "set_hits" && l["window"] == "main" &&
                           l["data"]["rects"].size() == 1;
                });
                return hits.has_value();
            },
            30s);
        return hits ? std::optional((*hits)["data"]["rects"][0]) : std::nullopt;
    }

    Desktop desktop;
    TempFolder temp{"program"};
    std::filesystem::path home, project, log, runtime;
    EnvChanges env;
};

TEST_F(Program, CoversTheDisplayTakesTheMouseOnlyOverPillsStaysSingleAndQuits) {
    // An ordinary window under where the HUD will be, to be seen through it.
    Window below = desktop.make_window(100, 500, 400, 400, 0x3366CC);
    std::string before = (temp.path() / "before.png").string();
    ASSERT_TRUE(eventually(
        [&] {
            return run({"import", "-window", "root", before}) == 0 &&
                   pixel(before, 200, 700) == "51,102,204";
        },
        10s));

    Child first = launch("first.txt");
    std::optional<Window> hud;
    ASSERT_TRUE(eventually([&] { return (hud = desktop.find_hud()).has_value(); }, 30s));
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
    // The page lies over the whole display; the window covers only the pill and its glow, cut
    // to the display. The pill may still be gliding in: the page's last report counts.
    Desktop::Geometry seen{}, wanted{};
    EXPECT_TRUE(eventually(
        [&] {
            auto last = logged_last([](auto& l) {
                return l["kind"] == "command" && l["name"] == "set_hits" && l["window"] == "main" &&
                       l["data"]["rects"].size() == 1;
            });
            if (!last) {
                return false;
            }
            auto r = (*last)["data"]["rects"][0];
            int left = std::max(0, static_cast<int>(std::floor(r[0].get<double>())) - 16);
            int top = std::max(0, static_cast<int>(std::floor(r[1].get<double>())) - 16);
            int right = std::min(
                1920, static_cast<int>(std::ceil(r[0].get<double>() + r[2].get<double>())) + 16);
            int bottom = std::min(
                1080, static_cast<int>(std::ceil(r[1].get<double>() + r[3].get<double>())) + 16);
            wanted = {left, top, right - left, bottom - top};
            seen = desktop.geometry(*hud);
            return seen.x == wanted.x && seen.y == wanted.y && seen.width == wanted.width &&
                   seen.height == wanted.height;
        },
        10s))
        << "the window covers its pill: " << seen.x << "," << seen.y << " " << seen.width << "x"
        << seen.height << ", not " << wanted.x << "," << wanted.y << " " << wanted.width << "x"
        << wanted.height;

    desktop.move_pointer(cx, cy);
    EXPECT_TRUE(eventually([&] { return desktop.under_pointer() == *hud; }, 5s))
        << "over the pill the window takes the mouse";
    desktop.move_pointer(200, 700);
    EXPECT_TRUE(eventually([&] { return desktop.under_pointer() == below; }, 5s))
        << "elsewhere clicks fall through to the window below";

    // The pill fades in; composited frames can lag behind the reported rectangle.
    std::string after = (temp.path() / "after.png").string();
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

    EXPECT_EQ(quit_from_tray(first), 0);
}

// A logout (SIGHUP), a kill (SIGTERM) or Ctrl+C (SIGINT) ends the program as Quit does; the
// icon folder a crashed copy left behind is cleared at the next start.
TEST_F(Program, EndsCleanlyOnSignalsAndClearsACrashedCopysLeftovers) {
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::filesystem::path socket = runtime / "dev.pilloscope.pilloscope.sock";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        write_file(runtime / "tray-crashed" / "lock", "");
        write_file(runtime / "tray-crashed" / "loops-0123.png", "png");
        Child program = launch("signal.txt");
        ASSERT_TRUE(eventually(
            [&] {
                return has_icon_folder(runtime) && std::filesystem::exists(socket) &&
                       !std::filesystem::exists(runtime / "tray-crashed");
            },
            30s))
            << "running, with its icon folder and socket, and the leftovers gone";
        ASSERT_EQ(kill(program.pid(), signal), 0);
        EXPECT_EQ(program.wait(20s), 0);
        EXPECT_EQ(names_in(runtime), std::vector<std::string>{"dev.pilloscope.pilloscope.lock"})
            << "icon folder and socket removed; the lock file alone stays";
    }
}

// A signal that comes while the program is still starting, once it has made what it must clean
// up, ends it as Quit does too.
TEST_F(Program, ASignalDuringTheStartEndsItCleanly) {
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        Child program = launch("early.txt");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Without a pause: the signal must come as soon after the folder as can be.
        while (!has_icon_folder(runtime) && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_TRUE(has_icon_folder(runtime));
        ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
        EXPECT_EQ(program.wait(20s), 0);
        EXPECT_EQ(names_in(runtime), std::vector<std::string>{"dev.pilloscope.pilloscope.lock"})
            << "icon folder and socket removed; the lock file alone stays";
    }
}

// Xvfb's display renders in software (Mesa's llvmpipe), where every frame of the running
// pill's endless motion would cost cores: the program asks its pages for reduced motion, says
// so once naming the renderer, and the pill is drawn, still; its web process paints on the
// CPU rather than through llvmpipe.
TEST_F(Program, KeepsARunningPillStillOnADisplayThatRendersInSoftware) {
    // A step that started a minute ago, in the local time the runner writes.
    std::time_t started = std::time(nullptr) - 60;
    std::tm local{};
    localtime_r(&started, &local);
    char at[16];
    std::strftime(at, sizeof at, "[%H:%M:%S]", &local);
    write_file(project / ".loop" / "nohup.out", std::string(at) +
                                                    " ## Night loop started: until 06:00\n" + at +
                                                    " Step 1: starting\n");
    std::string before = (temp.path() / "before.png").string();
    ASSERT_EQ(run({"import", "-window", "root", before}), 0);
    Child program = launch("software.txt");
    auto rect = first_pill();
    ASSERT_TRUE(rect);
    auto loops = logged([](auto& l) { return l["kind"] == "event" && l["name"] == "loops"; });
    ASSERT_TRUE(loops);
    ASSERT_EQ((*loops)["data"][0]["state"], "running");
    std::optional<nlohmann::json> motion;
    EXPECT_TRUE(eventually(
        [&] {
            motion = logged([](auto& l) {
                return l["kind"] == "page" && l["name"] == "prefers-reduced-motion" &&
                       l["window"] == "main";
            });
            return motion.has_value();
        },
        10s));
    ASSERT_TRUE(motion);
    EXPECT_EQ((*motion)["data"], true) << "the page's own matchMedia asks for reduced motion";

    // Drawn where the pill stands, and the same a moment later: nothing sweeps or spins.
    const int x = static_cast<int>(std::floor((*rect)[0].get<double>()));
    const int y = static_cast<int>(std::floor((*rect)[1].get<double>()));
    const int width = static_cast<int>(std::ceil((*rect)[2].get<double>()));
    const int height = static_cast<int>(std::ceil((*rect)[3].get<double>()));
    std::string shot = (temp.path() / "still.png").string();
    EXPECT_TRUE(eventually(
        [&] {
            return run({"import", "-window", "root", shot}) == 0 &&
                   changed_pixels(before, shot, x, y, width, height) > 100;
        },
        10s))
        << "the pill is drawn";
    // A running pill's sweep never ends; a still one soon shows the same twice running.
    std::string later = (temp.path() / "still-later.png").string();
    EXPECT_TRUE(eventually(
        [&] {
            std::this_thread::sleep_for(500ms);
            if (run({"import", "-window", "root", later}) != 0) {
                return false;
            }
            const bool same = changed_pixels(shot, later, x, y, width, height) == 0;
            std::error_code error;
            std::filesystem::rename(later, shot, error);
            return same;
        },
        10s))
        << "the running pill keeps still";
    auto web = child_environments(program.pid(), "WebKitWebProces");
    ASSERT_FALSE(web.empty());
    for (const auto& vars : web) {
        EXPECT_NE(std::ranges::find(vars, "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"), vars.end())
            << ::testing::PrintToString(vars);
    }

    EXPECT_EQ(quit_from_tray(program), 0);
    std::string said = read_file(temp.path() / "software.txt");
    const std::string line = "The display renders in software (GL renderer: llvmpipe";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said once";
    EXPECT_NE(said.find("), so the pills keep still; a display that renders with a GPU shows "
                        "their motion.\n"),
              std::string::npos)
        << said;
}

class ProgramWithoutCompositor : public Program {
protected:
    ProgramWithoutCompositor() : Program(Compositor::none) {}
};

// Transparent pixels show black without a compositor, so the window shows its pills only.
TEST_F(ProgramWithoutCompositor, ShowsOnlyThePillsSaysWhyAndIsWholeOnceACompositorRuns) {
    Window below = desktop.make_window(100, 500, 400, 400, 0x3366CC);
    std::string before = (temp.path() / "before.png").string();
    ASSERT_TRUE(eventually(
        [&] {
            return run({"import", "-window", "root", before}) == 0 &&
                   pixel(before, 200, 700) == "51,102,204";
        },
        10s));
    Child program = launch("bare.txt");
    std::optional<Window> hud;
    ASSERT_TRUE(eventually([&] { return (hud = desktop.find_hud()).has_value(); }, 30s));
    ASSERT_TRUE(first_pill());
    // The pill settles into its size over a few reports; the shape follows the latest.
    struct Box {
        int left, top, right, bottom;
    } box{};
    auto latest_pill = [&] {
        std::optional<nlohmann::json> rect;
        for (auto& line : read_log(log)) {
            if (line["kind"] == "command" && line["name"] == "set_hits" &&
                line["data"]["rects"].size() == 1) {
                rect = line["data"]["rects"][0];
            }
        }
        double x = (*rect)[0], y = (*rect)[1], w = (*rect)[2], h = (*rect)[3];
        // Grown by the glow, and within the window, as the X server keeps a shape.
        box = {std::max(0, static_cast<int>(std::floor(x)) - 16),
               std::max(0, static_cast<int>(std::floor(y)) - 16),
               std::min(1920, static_cast<int>(std::ceil(x + w)) + 16),
               std::min(1080, static_cast<int>(std::ceil(y + h)) + 16)};
        // The shape is the window's own, and the window covers the pills.
        auto corner = desktop.geometry(*hud);
        return std::to_string(box.left - corner.x) + "," + std::to_string(box.top - corner.y) +
               " " + std::to_string(box.right - box.left) + "x" +
               std::to_string(box.bottom - box.top);
    };
    EXPECT_TRUE(eventually(
        [&] { return bounding_shape(desktop.x(), *hud) == std::vector{latest_pill()}; }, 10s))
        << "cut to the pill grown by its glow, " << latest_pill() << ", not "
        << ::testing::PrintToString(bounding_shape(desktop.x(), *hud));

    std::string shot = (temp.path() / "bare.png").string();
    EXPECT_TRUE(eventually(
        [&] {
            return run({"import", "-window", "root", shot}) == 0 &&
                   changed_pixels(before, shot, box.left, box.top, box.right - box.left,
                                  box.bottom - box.top) > 100;
        },
        10s))
        << "the pill is drawn";
    std::filesystem::copy_file(shot, PILLOSCOPE_BARE_SCREENSHOT,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(pixel(shot, 200, 700), "51,102,204") << "the window below shows beside the pill";
    EXPECT_EQ(pixel(shot, 1000, 900), pixel(before, 1000, 900))
        << "the bare desktop, not the HUD's black";
    desktop.move_pointer(200, 700);
    EXPECT_TRUE(eventually([&] { return desktop.under_pointer() == below; }, 5s));

    desktop.start_compositor();
    EXPECT_TRUE(eventually(
        [&] {
            auto g = desktop.geometry(*hud);
            return bounding_shape(desktop.x(), *hud) ==
                   std::vector<std::string>{"0,0 " + std::to_string(g.width) + "x" +
                                            std::to_string(g.height)};
        },
        10s))
        << "whole again with a compositor";
    EXPECT_EQ(quit_from_tray(program), 0);
    std::string said = read_file(temp.path() / "bare.txt");
    const std::string line = "No compositing window manager is running, so the HUD shows only "
                             "its pills; a compositing window manager gives the full look.\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said once";
}

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndFails) {
    TempFolder temp{"program"};
    auto output = temp.path() / "out.txt";
    Child program({PILLOSCOPE_PROGRAM},
                  {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"HOME", temp.path().string()},
                   {"XDG_RUNTIME_DIR", temp.path().string()}},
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
} // namespace pilloscope::test_support
