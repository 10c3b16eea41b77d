/*
 * Tests the Linux launcher against a private desktop: desktop entries and default handlers written
 * once per suite under XDG folders, each entry running a recorder program. The tests check how an
 * editor name resolves and that the config file and the site open with the text and https
 * handlers. They also check how focus_project on a session walks the ps process tree to a tmux
 * pane, a terminal or editor window, or else opens the folder in the configured editor.
 * OwnedWindow puts a real X window with a given pid on the display when one is available.
 */
#include "focus/linux_launcher.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

#include "pills/focus_project.hpp"
#include "shell_fixture.hpp"
#include "stand_ins.hpp"

namespace pilloscope {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// A top-level window on the display that names `pid` in _NET_WM_PID, as a terminal's or an
// editor's window does. Fake process ids lie above the system's largest, so no real window
// is taken for one.
class OwnedWindow {
public:
    // Connects to the default display; on a connection error window_ stays 0 and made() returns
    // false, so tests can skip.
    explicit OwnedWindow(std::uint32_t pid) : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_.get())) {
            return;
        }
        auto* c = connection_.get();
        // The window is a 10x10 child of the first screen's root, which makes it top-level.
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        window_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // 11 is the length of the atom's name; only_if_exists is 0, so the atom is created when
        // missing.
        auto cookie = xcb_intern_atom(c, 0, 11, "_NET_WM_PID");
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        // Without the atom the window is still mapped, just with no pid.
        if (atom) {
            // One 32-bit CARDINAL holding the pid, replacing any earlier value.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, atom->atom, XCB_ATOM_CARDINAL,
                                32, 1, &pid);
        }
        xcb_map_window(c, window_);
        // A round trip, so the window is there before the launcher asks.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    [[nodiscard]] bool made() const { return window_ != 0; }

private:
    // Disconnecting also removes the window, since it belongs to this connection.
    struct Closer {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Closer> connection_;
    xcb_window_t window_ = 0;
};

// GIO reads the desktop's entries once per process, so the whole suite shares one set made
// before any test asks: an editor entry, a text editor and a browser, each running a
// recorder, and defaults that make the last two the handlers of text and of https.
class LinuxLauncher : public test_support::ShellFixture {
protected:
    static void SetUpTestSuite() {
        desk = std::make_unique<Desk>();
        auto root = desk->folder.path();
        // Each entry's Exec is a recorder program plus extra arguments; text after a newline in
        // `extra` becomes further lines of the entry, which is how MimeType is set.
        auto entry = [&](const std::string& file, const std::string& name,
                         const std::string& recorder, const std::string& extra) {
            auto program = desk->programs.add(recorder);
            test_support::write_file(root / "data" / "applications" / file,
                                     "[Desktop Entry]\nType=Application\nName=" + name +
                                         "\nExec=" + program.string() + " " + extra + "\n");
        };
        entry("test-code.desktop", "Visual Studio Code", "code", "--new-window %F");
        entry("test-text.desktop", "Plain Editor", "text",
              "%F\nMimeType=text/plain;application/json;");
        entry("test-browser.desktop", "Web", "browser", "%u\nMimeType=x-scheme-handler/https;");
        // mimeapps.list makes the text and browser entries the defaults for text/plain and https;
        // the code entry is found only by its name.
        test_support::write_file(root / "config" / "mimeapps.list",
                                 "[Default Applications]\ntext/plain=test-text.desktop\n"
                                 "x-scheme-handler/https=test-browser.desktop\n");
        // An empty folder for the XDG_*_DIRS variables, so no system entries are seen.
        std::filesystem::create_directories(root / "none");
        // subl has a recorder but no desktop entry, so it can be found only as a program.
        desk->programs.add("subl");
    }
    static void TearDownTestSuite() { desk.reset(); }

    LinuxLauncher() {
        app.launcher = linux_desktop::launcher();
        run_spawned = true;
        projects = {"/work/loop"};
        shown_sessions = {{"session:400", "/work/session"}};
    }

    // The entries live in a folder of their own, and the XDG variables point the desktop there
    // and nowhere else until the suite ends.
    struct Desk {
        test_support::TempFolder folder;
        test_support::StandIns programs;
        test_support::EnvOverride data_home{"XDG_DATA_HOME", (folder.path() / "data").string()};
        test_support::EnvOverride data_dirs{"XDG_DATA_DIRS", (folder.path() / "none").string()};
        test_support::EnvOverride config_home{"XDG_CONFIG_HOME",
                                              (folder.path() / "config").string()};
        test_support::EnvOverride config_dirs{"XDG_CONFIG_DIRS", (folder.path() / "none").string()};
    };
    static inline std::unique_ptr<Desk> desk;
    Config config;
};

TEST_F(LinuxLauncher, TheEditorIsFoundByItsDesktopEntrysName) {
    // Calls are counted first because the suite's shared recorders keep calls from earlier tests.
    auto before = desk->programs.calls("code").size();
    EXPECT_TRUE(focus_project(app, "/work/loop"));
    // await_calls waits for the count, because the launched program runs apart from the test.
    auto calls = desk->programs.await_calls("code", before + 1);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"--new-window", "/work/loop"}));
}

TEST_F(LinuxLauncher, ElseAProgramOnPathElseAClearError) {
    struct Row {
        std::string editor;
        std::string folder;
        std::optional<std::string> error;
        std::vector<std::string> call;
    };
    // By name on PATH or by full path, subl gets the folder. -n is turned into an absolute path
    // under the working folder, so it cannot read as an option. A name that no entry matches
    // exactly, even one differing only in case, is an error and runs nothing.
    const Row rows[] = {
        {"subl", "/work/loop", {}, {"/work/loop"}},
        {(desk->programs.bin() / "subl").string(), "/work/loop", {}, {"/work/loop"}},
        {"subl", "-n", {}, {(std::filesystem::current_path() / "-n").string()}},
        {"Sublime Text", "/work/loop", linux_desktop::no_application("Sublime Text"), {}},
        {"visual studio code",
         "/work/loop",
         linux_desktop::no_application("visual studio code"),
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.editor + " " + row.folder);
        auto before = desk->programs.calls("subl").size();
        auto opened = app.launcher->open_in(row.editor, row.folder);
        if (row.error) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error(), *row.error);
            EXPECT_EQ(desk->programs.calls("subl").size(), before);
            continue;
        }
        ASSERT_TRUE(opened) << opened.error();
        auto calls = desk->programs.await_calls("subl", before + 1);
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back(), row.call);
    }
    EXPECT_EQ(linux_desktop::no_application("Sublime Text"),
              "no application called \"Sublime Text\" was found (no desktop entry has that name "
              "and no program on PATH is called so)");
}

TEST_F(LinuxLauncher, TheFileOpensAsTextAndTheSiteInTheBrowser) {
    auto texts = desk->programs.calls("text").size();
    auto pages = desk->programs.calls("browser").size();
    // open_config opens the configuration file with the text handler and open_site opens the site
    // with the https handler; both answer null.
    EXPECT_EQ(fake.invoke("settings", "open_config"),
              platform::CommandResult(platform::Json(nullptr)));
    EXPECT_EQ(fake.invoke("about", "open_site"), platform::CommandResult(platform::Json(nullptr)));
    auto text = desk->programs.await_calls("text", texts + 1);
    auto browser = desk->programs.await_calls("browser", pages + 1);
    ASSERT_EQ(text.size(), texts + 1);
    ASSERT_EQ(browser.size(), pages + 1);
    EXPECT_EQ(text.back(),
              std::vector<std::string>{(home.path() / ".pilloscope" / "config.json").string()});
    EXPECT_EQ(browser.back(), std::vector<std::string>{"https://pilloscope.dev/apps/pilloscope"});
}

TEST_F(LinuxLauncher, TheFileWithNoHomeAndAVanishedWorkingFolderIsAClearError) {
    const auto texts = desk->programs.calls("text").size();
    const auto before = std::filesystem::current_path();
    {
        test_support::TempFolder gone;
        std::filesystem::current_path(gone.path());
    }
    unsetenv("HOME");
    auto result = fake.invoke("settings", "open_config");
    std::filesystem::current_path(before);
    ASSERT_FALSE(result);
    // The error must begin with the relative path, followed by the reason.
    EXPECT_EQ(result.error().find("could not find ./.pilloscope/config.json: "), 0u)
        << result.error();
    EXPECT_EQ(desk->programs.calls("text").size(), texts);
}

TEST_F(LinuxLauncher, ASessionWithoutATerminalWindowOpensItsFolderInTheEditor) {
    test_support::StandIns programs;
    // claude (400) runs under bash (300) under sshd (100); no window is owned by any of them, so
    // the folder opens in the editor.
    programs.add("ps", {.output = "  100     1 ?        sshd\n"
                                  "  300   100 pts/3    bash\n"
                                  "  400   300 pts/3    claude\n"});
    auto before = desk->programs.calls("code").size();
    EXPECT_TRUE(focus_project(app, "session:400"));
    EXPECT_EQ(programs.calls("ps").size(), 1u);
    auto calls = desk->programs.await_calls("code", before + 1);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"--new-window", "/work/session"}));
}

// A large process table makes `ps` and the window listing slow: the main thread, which
// draws the HUD and the tray, must not be the one that waits for them.
TEST_F(LinuxLauncher, TheSessionsHostIsSoughtOnlyOnTheJumpsThread) {
    test_support::StandIns programs;
    programs.add("ps", {.output = "  100     1 ?        sshd\n"
                                  "  300   100 pts/3    bash\n"
                                  "  400   300 pts/3    claude\n"});
    std::vector<std::function<void()>> started;
    app.runtime.spawn = [&](std::string_view what,
                            std::function<void()> body) -> std::expected<void, std::string> {
        EXPECT_EQ(what, "go_to_session");
        started.push_back(std::move(body));
        return {};
    };
    auto before = desk->programs.calls("code").size();
    EXPECT_TRUE(focus_project(app, "session:400"));
    // Nothing is looked up or opened until the kept task runs.
    EXPECT_TRUE(programs.calls("ps").empty()) << "ps ran before the jump's thread started";
    EXPECT_EQ(desk->programs.calls("code").size(), before);
    ASSERT_EQ(started.size(), 1u);

    started.front()();
    EXPECT_EQ(programs.calls("ps").size(), 1u);
    auto calls = desk->programs.await_calls("code", before + 1);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"--new-window", "/work/session"}))
        << "no host found: the folder opens in the configured editor";
}

TEST_F(LinuxLauncher, InsideTmuxThePaneOfTheSessionsTerminalIsSelected) {
    test_support::StandIns programs;
    // claude's tty is pts/7 under the tmux server; xterm 40100 holds the tmux client 40110.
    programs.add("ps", {.output = "  900     1 ?        tmux: server\n"
                                  "  910   900 pts/7    bash\n"
                                  "  400   910 pts/7    claude\n"
                                  "40100     1 ?        xterm\n"
                                  "40110 40100 pts/2    tmux: client\n"});
    // Pane lines and client ids in one output: each reader skips the other's lines.
    programs.add("tmux", {.output = "/dev/pts/6\t$0\t@0\t%0\n/dev/pts/7\t$2\t@5\t%9\n40110\n"});
    // The window carries pid 40100, the xterm that hosts the client.
    OwnedWindow terminal(40100);
    if (!terminal.made()) {
        GTEST_SKIP() << "no X display";
    }
    auto before = desk->programs.calls("code").size();
    EXPECT_TRUE(focus_project(app, "session:400"));
    // Panes are listed, window @5 and pane %9 selected, then the clients of session $2 listed to
    // find the terminal to raise.
    EXPECT_EQ(
        programs.calls("tmux"),
        (Calls{{"list-panes", "-a", "-F", "#{pane_tty}\t#{session_id}\t#{window_id}\t#{pane_id}"},
               {"select-window", "-t", "@5"},
               {"select-pane", "-t", "%9"},
               {"list-clients", "-t", "$2", "-F", "#{client_pid}"}}));
    // A raised terminal means the editor is not called.
    EXPECT_EQ(desk->programs.calls("code").size(), before) << "the client's terminal came forward";
}

TEST_F(LinuxLauncher, ASessionTmuxCannotShowOpensItsFolderInTheEditor) {
    struct Row {
        const char* name;
        test_support::StandIn tmux;
        std::size_t tmux_calls;
    };
    // A failing tmux stops after list-panes. With no client listed, or with client 40210 whose
    // sshd parent owns no window, all four calls run and the folder opens in the editor.
    const Row rows[] = {
        {"no server, or the session's is not the default one", {.exit_status = 1}, 1},
        {"a detached session", {.output = "/dev/pts/7\t$2\t@5\t%9\n"}, 4},
        {"a client that is not in a window here", {.output = "/dev/pts/7\t$2\t@5\t%9\n40210\n"}, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::StandIns programs;
        programs.add("ps", {.output = "  900     1 ?        tmux: server\n"
                                      "  910   900 pts/7    bash\n"
                                      "  400   910 pts/7    claude\n"
                                      "40200     1 ?        sshd\n"
                                      "40210 40200 pts/2    tmux: client\n"});
        programs.add("tmux", row.tmux);
        auto before = desk->programs.calls("code").size();
        EXPECT_TRUE(focus_project(app, "session:400"));
        EXPECT_EQ(programs.calls("tmux").size(), row.tmux_calls);
        auto calls = desk->programs.await_calls("code", before + 1);
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back(), (std::vector<std::string>{"--new-window", "/work/session"}));
    }
}

TEST_F(LinuxLauncher, ASessionInAnEditorOpensItsFolderInThatEditor) {
    test_support::StandIns programs;
    // The configured editor is another one: the host editor is the one that opens the folder.
    configured_editor = "subl";
    // claude's chain leads up to code 40300, which owns a window, so that host's entry opens the
    // folder instead of subl.
    programs.add("ps", {.output = "40300     1 ?        code\n"
                                  "40310 40300 ?        code\n"
                                  "  300 40310 pts/3    bash\n"
                                  "  400   300 pts/3    claude\n"});
    // pid 40300 marks the editor's window, making code the host.
    OwnedWindow editor(40300);
    if (!editor.made()) {
        GTEST_SKIP() << "no X display";
    }
    auto code = desk->programs.calls("code").size();
    auto subl = desk->programs.calls("subl").size();
    EXPECT_TRUE(focus_project(app, "session:400"));
    auto calls = desk->programs.await_calls("code", code + 1);
    ASSERT_EQ(calls.size(), code + 1);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"--new-window", "/work/session"}));
    // subl, the configured editor, stays uncalled.
    EXPECT_EQ(desk->programs.calls("subl").size(), subl);
}

} // namespace
} // namespace pilloscope
