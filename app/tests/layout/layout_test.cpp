/*
 * Tests how the get_layout and save_layout commands, set_layout_key, load_layout, write_layout and
 * seed_layout treat ~/.pilloscope/layout.json under the fixture's home and fake platform. The
 * fixture registers one main window on one 1728 by 1117 primary display, so every command runs
 * against that screen unless a case moves the window. The cases pin down several behaviours. A
 * written file is indented by two spaces with keys in the order held. A missing file is seeded
 * from window.json. Any file that cannot be read as a bounded JSON object yields the default and
 * stays as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <pilloscope/base/files.hpp>

#include "hud/layout_file.hpp"
#include "layout/layout.hpp"
#include "shell_fixture.hpp"

namespace pilloscope {
namespace {

// Creates ~/.pilloscope up front so writes can succeed, and puts a default main window on the
// fixture display; cases that need the window elsewhere put a new one under the same label.
class Layout : public test_support::ShellFixture {
protected:
    Layout() {
        std::filesystem::create_directories(folder);
        platform::FakeWindow hud;
        fake.put_window("main", hud);
        fake.set_displays({display});
        fake.set_primary(0);
    }
    // Both paths sit under the fixture's home, so each test works on a folder of its own.
    std::filesystem::path folder = home.path() / ".pilloscope";
    std::filesystem::path file = folder / "layout.json";
    // The lambda builds the display in place with only name and size set; every other field keeps
    // its default.
    platform::Display display = [] {
        platform::Display d;
        d.name = "screen";
        d.size = {1728, 1117};
        return d;
    }();
};

// The first read finds no file, so it answers the default and also writes it, indented; the answer
// itself is compact.
TEST_F(Layout, FirstGetWritesTheDefaultByteForByte) {
    auto result = fake.invoke("main", "get_layout");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dump(), R"({"arrange":"right","pills":{}})");
    EXPECT_EQ(test_support::read_file(file), "{\n  \"arrange\": \"right\",\n  \"pills\": {}\n}");
    // From then on it only reads.
    test_support::write_file(file, R"({"pills":{},"arrange":"top"})");
    // A hand-written file comes back with its own key order and is not rewritten into the indented
    // form.
    EXPECT_EQ(fake.invoke("main", "get_layout")->dump(), R"({"pills":{},"arrange":"top"})");
    EXPECT_EQ(test_support::read_file(file), R"({"pills":{},"arrange":"top"})");
}

// Each case hands window.json text straight to seed_layout, with no file involved; every result
// switches arrange to free and adds an origin with keys h, x, v, y in that order.
TEST_F(Layout, SeedingFromWindowJson) {
    struct Case {
        const char* window_json;
        platform::Display display;
        const char* origin;
    };
    platform::Display retina;
    retina.position = {3456, 0};
    retina.size = {3456, 2234};
    retina.scale_factor = 2;
    // With right true, x counts in from the right side: 1728 - 1500 = 228, and 1800 against the
    // 1728 width gives -72, which comes out as 0. A missing mid leaves y at 40, and mid 5 comes
    // out as 13. Values of the wrong type (a string edge, a number for right, a null mid) are
    // ignored just as null is. On the second display, edge 3400 with right gives x 56.
    const Case cases[] = {
        {R"({"edge": 1500, "right": true, "mid": 300})", display,
         R"({"h":"r","x":228.0,"v":"t","y":300.0})"},
        {R"({"edge": 100})", display, R"({"h":"l","x":100.0,"v":"t","y":40.0})"},
        {R"({"edge": 1800, "right": true})", display, R"({"h":"r","x":0.0,"v":"t","y":40.0})"},
        {R"({"mid": 5})", display, R"({"h":"l","x":1728.0,"v":"t","y":13.0})"},
        {"null", display, R"({"h":"l","x":1728.0,"v":"t","y":40.0})"},
        {R"({"edge": "1500", "right": 1, "mid": null})", display,
         R"({"h":"l","x":1728.0,"v":"t","y":40.0})"},
        {R"({"edge": 3400, "right": true})", retina, R"({"h":"r","x":56.0,"v":"t","y":40.0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window_json);
        auto seeded = seed_layout(default_layout(), LayoutJson::parse(c.window_json), c.display);
        EXPECT_EQ(seeded.dump(),
                  std::string(R"({"arrange":"free","pills":{},"origin":)") + c.origin + "}");
    }
}

// The seed is taken on the first get and written to layout.json indented, while window.json keeps
// its exact bytes.
TEST_F(Layout, GetSeedsOnceFromWindowJsonOnTheCallersDisplay) {
    test_support::write_file(folder / "window.json",
                             R"({"edge": 1500, "right": true, "mid": 300})");
    auto result = fake.invoke("main", "get_layout");
    ASSERT_TRUE(result);
    EXPECT_EQ(test_support::read_file(file), R"({
  "arrange": "free",
  "pills": {},
  "origin": {
    "h": "r",
    "x": 228.0,
    "v": "t",
    "y": 300.0
  }
})");
    EXPECT_EQ(test_support::read_file(folder / "window.json"),
              R"({"edge": 1500, "right": true, "mid": 300})");
}

// Each case starts with neither file, so the first get must decide whether to seed; every case has
// to end with the plain default written.
TEST_F(Layout, NothingToSeedFromGivesTheDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> window_json; // nothing: no file
        bool on_a_display;
    };
    // Every reader's guards hold here too: a file that fails one is not seeded from.
    const std::size_t deep = 100'000;
    // The NUL case and the size case both hold valid JSON before the byte or padding, so only that
    // reader guard rejects them.
    const Case cases[] = {
        {"no window.json", std::nullopt, true},
        {"window.json not JSON", "{edge", true},
        {"window off every display", R"({"edge": 100})", false},
        {"nested too deeply",
         R"({"a":)" + std::string(deep, '[') + std::string(deep, ']') + R"(,"b":0})", true},
        {"a NUL byte, then anything", R"({"edge": 100})" + std::string(1, '\0') + "[", true},
        {"over the size bound", R"({"edge": 100})" + std::string(state_file_limit, ' '), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed each round so a layout seeded or defaulted in one round cannot
        // carry into the next.
        std::filesystem::remove(file);
        std::filesystem::remove(folder / "window.json");
        if (c.window_json) {
            test_support::write_file(folder / "window.json", *c.window_json);
        }
        platform::FakeWindow hud;
        // At x -5000 the window lies off the only display, so there is no display to seed against.
        hud.position = c.on_a_display ? platform::Position{0, 0} : platform::Position{-5000, 0};
        fake.put_window("main", hud);
        ASSERT_TRUE(fake.invoke("main", "get_layout"));
        EXPECT_EQ(test_support::read_file(file),
                  "{\n  \"arrange\": \"right\",\n  \"pills\": {}\n}");
    }
}

// Each text fails a different check: not an object, cut short, a bare string, null, a byte invalid
// in UTF-8, text after the object, one byte past the size bound, and nesting too deep.
TEST_F(Layout, UnreadableFilesGiveTheDefaultAndStayUntouched) {
    const std::string cases[] = {
        "[1, 2]", "{\"arrange\": ", "\"text\"", "null", std::string("{\"arrange\": \"t\xFF\"}"),
        "{\"arrange\":\"top\"} trailing", std::string(state_file_limit + 1, ' ') + "{}",
        // Too deep to walk, and followed by a key that grows the object.
        "{\"pills\": " + std::string(200'000, '[') + std::string(200'000, ']') +
            ", \"arrange\": \"left\"}"};
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 30));
        test_support::write_file(file, text);
        // The command and load_layout both give the default, and the file's bytes must survive, so
        // a bad file is never overwritten by the default.
        EXPECT_EQ(fake.invoke("main", "get_layout")->dump(), R"({"arrange":"right","pills":{}})");
        EXPECT_EQ(load_layout(), default_layout());
        EXPECT_EQ(test_support::read_file(file), text);
    }
}

// Files whose size says nothing of what reading them yields: a FIFO no one writes to, and a
// regular file that keeps growing while it is read (the process's page map reports size 0 and
// then yields about 8 bytes per page of the address space, far past the bound).
TEST_F(Layout, AFileWithoutABoundGivesTheDefaultWithoutHanging) {
    // The FIFO never gets a writer, and opening a FIFO for reading blocks until one appears unless
    // it is opened non-blocking.
    const auto fifo = home.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::filesystem::path target;
    };
    const Case cases[] = {{"a FIFO", fifo},
                          {"a file that grows past the bound", "/proc/self/pagemap"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A target this process cannot read is reported as a failure rather than skipped, and the
        // loop moves on.
        if (::access(c.target.c_str(), R_OK) != 0) {
            ADD_FAILURE() << c.target << " cannot be read here";
            continue;
        }
        std::filesystem::remove(file);
        // The layout path becomes a link to the target, so load_layout reads through it.
        std::filesystem::create_symlink(c.target, file);
        EXPECT_EQ(load_layout(), default_layout());
    }
}

TEST_F(Layout, AFolderInPlaceOfTheFileIsNeverReplaced) {
    // create_directories makes layout.json itself a folder; get still answers the default and must
    // not remove the folder to write.
    std::filesystem::create_directories(file);
    EXPECT_EQ(fake.invoke("main", "get_layout")->dump(), R"({"arrange":"right","pills":{}})");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

// Non-object layouts are answered with null and write nothing; an object is written with its keys
// in the order sent, and a tray refresh is then spawned.
TEST_F(Layout, SaveStoresObjectsAsSentAndIgnoresTheRest) {
    run_spawned = true;
    add_tray();
    for (const char* value : {"5", "null", "[]", R"("top")"}) {
        SCOPED_TRACE(value);
        auto reply = fake.invoke("main", "save_layout", {{"layout", LayoutJson::parse(value)}});
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->is_null());
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    // An empty recorder shows that none of the rejected saves spawned a tray refresh.
    EXPECT_EQ(recorder.take(), std::vector<std::string>{}) << "no tray refresh";

    auto reply = fake.invoke("main", "save_layout",
                             {{"layout", {{"zeta", 1}, {"arrange", "top"}, {"x", 2.5}}}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(test_support::read_file(file),
              "{\n  \"zeta\": 1,\n  \"arrange\": \"top\",\n  \"x\": 2.5\n}");
    auto log = recorder.take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "spawn refresh_tray");

    // With no layout argument the command fails with an error naming the argument and the command,
    // instead of answering null.
    auto missing = fake.invoke("main", "save_layout", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "invalid args `layout` for command `save_layout`");
}

// Changing arrange keeps the file's key order and sends the whole layout as the layout event
// without refitting; changing display appends its key and refits, seen as one set_page_area call
// once the fake is idle.
TEST_F(Layout, SetKeyKeepsKeyOrderSendsTheLayoutAndRefreshesTheTray) {
    test_support::write_file(file,
                             R"({"pills": {}, "arrange": "free", "origin": {"h": "l", "x": 4}})");
    // set_layout_key runs on a thread of its own that is joined before any check, so its write,
    // event and spawn are all recorded by then.
    std::thread([&] { EXPECT_TRUE(set_layout_key(app, "arrange", "top")); }).join();
    const char* expected = R"({"pills":{},"arrange":"top","origin":{"h":"l","x":4}})";
    EXPECT_EQ(load_layout().dump(), expected);
    auto events = fake.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "layout");
    EXPECT_EQ(events[0].payload, expected);
    auto calls = fake.calls();
    // fits counts over the copy held in calls, so calls is fetched again after the second change.
    auto fits = [&] {
        return std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
            return c.starts_with("set_page_area main");
        });
    };
    EXPECT_EQ(fits(), 0) << "not refitted";
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"spawn refresh_tray"});

    std::thread([&] { EXPECT_TRUE(set_layout_key(app, "display", "Display 2")); }).join();
    EXPECT_EQ(load_layout().dump(),
              R"({"pills":{},"arrange":"top","origin":{"h":"l","x":4},"display":"Display 2"})");
    fake.wait_idle();
    calls = fake.calls();
    EXPECT_EQ(fits(), 1) << "refitted";
}

// With the folder gone and the window closed, set_layout_key returns false and does not recreate
// the folder, yet still sends the default layout plus the new key and refreshes the tray.
TEST_F(Layout, SetKeyWithoutWindowOrFolderStillSendsAndRefreshes) {
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(fake.close("main"));
    std::thread([&] { EXPECT_FALSE(set_layout_key(app, "display", "screen")); }).join();
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_EQ(fake.events().size(), 1u);
    EXPECT_EQ(fake.events()[0].payload, R"({"arrange":"right","pills":{},"display":"screen"})");
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"spawn refresh_tray"});
}

// write_layout rewrites the link's target instead of replacing the link, so file stays a symlink.
TEST_F(Layout, WritesReplaceTheFileWholeAndFollowALink) {
    std::filesystem::path target = home.path() / "elsewhere.json";
    test_support::write_file(target, "{}");
    std::filesystem::create_symlink(target, file);
    ASSERT_TRUE(write_layout({{"arrange", "left"}}));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(test_support::read_file(target), "{\n  \"arrange\": \"left\"\n}");
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder)) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

} // namespace
} // namespace pilloscope
