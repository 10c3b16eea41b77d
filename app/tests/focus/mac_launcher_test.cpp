#include "focus/mac_launcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pills/focus_project.hpp"
#include "shell_fixture.hpp"
#include "stand_ins.hpp"

namespace pilloscope {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// The exact script expected for Terminal when the session's device is /dev/ttys003: it selects the
// matching tab, moves that tab's window to the front and activates the application.
const std::string terminal_script = R"(tell application "Terminal"
                repeat with w in windows
                    repeat with t in tabs of w
                        if tty of t is "/dev/ttys003" then
                            set selected of t to true
                            set index of w to 1
                        end if
                    end repeat
                end repeat
                activate
            end tell)";

// The script expected for the other terminal host, whose sessions sit inside tabs; it selects
// window, tab and session in turn before activating.
const std::string iterm_script = R"(tell application "iTerm2"
                repeat with w in windows
                    repeat with t in tabs of w
                        repeat with s in sessions of t
                            if tty of s is "/dev/ttys003" then
                                select w
                                select t
                                select s
                            end if
                        end repeat
                    end repeat
                end repeat
                activate
            end tell)";

// A session process 400 under a login shell under the host application's process 100.
std::string process_table(const std::string& host_command, const std::string& tty) {
    return "  100     1 ??       " + host_command + "\n" + "  200   100 " + tty +
           "  login -pf ann\n" + "  300   200 " + tty + "  -zsh\n" + "  400   300 " + tty +
           "  claude\n";
}

class MacFocus : public test_support::ShellFixture {
protected:
    MacFocus() {
        app.launcher = mac::launcher();
        run_spawned = true;
        projects = {"/work/loop"};
        shown_sessions = {{"session:400", "/work/session"}};
        stand_ins.use_only_stand_ins(true);
        stand_ins.add("open");
    }
    test_support::StandIns stand_ins;
};

TEST_F(MacFocus, ASessionGoesToItsHostByTheHostsName) {
    struct Row {
        const char* name;
        std::string host;
        std::string tty;
        int osascript_exit;
        Calls osascript;
        Calls open;
    };
    // The bundle is the command path cut before /Contents/MacOS, which is the form `open -a`
    // receives in the fallback rows.
    const std::string bundle = "/Applications/Terminal.app";
    const std::string terminal = bundle + "/Contents/MacOS/Terminal";
    const Row rows[] = {
        {"Terminal with a terminal device: its script, nothing else",
         terminal,
         "ttys003",
         0,
         {{"-e", terminal_script}},
         {}},
        {"Terminal without one: brought forward", terminal, "??", 0, {}, {{"-a", bundle}}},
        {"the script fails: brought forward",
         terminal,
         "ttys003",
         1,
         {{"-e", terminal_script}},
         {{"-a", bundle}}},
        {"a bundle named iTerm gets the iTerm2 script",
         "/Applications/iTerm.app/Contents/MacOS/iTerm",
         "ttys003",
         0,
         {{"-e", iterm_script}},
         {}},
        {"iTerm2",
         "/Applications/iTerm2.app/Contents/MacOS/iTerm2",
         "ttys003",
         0,
         {{"-e", iterm_script}},
         {}},
        {"an editor host opens the session's folder",
         "/Applications/Visual Studio Code - Insiders.app/Contents/MacOS/Electron",
         "ttys003",
         0,
         {},
         {{"-a", "/Applications/Visual Studio Code - Insiders.app", "/work/session"}}},
        {"Zed",
         "/Applications/Zed.app/Contents/MacOS/zed",
         "ttys003",
         0,
         {},
         {{"-a", "/Applications/Zed.app", "/work/session"}}},
        {"a name differing in case is no editor",
         "/Applications/cursor.app/Contents/MacOS/x",
         "ttys003",
         0,
         {},
         {{"-a", "/Applications/cursor.app"}}},
        {"nor one with a word added",
         "/Applications/Zed Preview.app/Contents/MacOS/zed",
         "ttys003",
         0,
         {},
         {{"-a", "/Applications/Zed Preview.app"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh set per row, so each row's recorded calls start empty and the row's own `ps`
        // output is used.
        test_support::StandIns programs;
        programs.use_only_stand_ins(true);
        programs.add("ps", {.output = process_table(row.host, row.tty)});
        programs.add("osascript", {.exit_status = row.osascript_exit});
        programs.add("open");
        EXPECT_TRUE(focus_project(app, "session:400"));
        // The table is read exactly once, with these four columns and no headers.
        EXPECT_EQ(programs.calls("ps"), (Calls{{"-axo", "pid=,ppid=,tty=,comm="}}));
        EXPECT_EQ(programs.calls("osascript"), row.osascript);
        // Waits for as many `open` calls as the row expects, since the fallback may be recorded
        // after focus_project returns.
        EXPECT_EQ(programs.await_calls("open", row.open.size()), row.open);
    }
}

// A script is built only for a path of /dev/tty followed by one or more letters or digits. A bare
// /dev/tty, a quote, another directory, a trailing newline, a missing /dev prefix, a hyphen or a
// ".." segment is each refused, as are a missing device and a host with no known script.
TEST_F(MacFocus, OnlyADevicesNameReachesAScript) {
    for (const char* tty : {"/dev/ttys003", "/dev/ttyp1", "/dev/ttyABC9"}) {
        EXPECT_TRUE(mac::tab_script({"/Applications/Terminal.app", tty})) << tty;
    }
    for (const char* tty : {"/dev/tty", "/dev/ttys00\" & do shell script \"x", "/dev/pts/3",
                            "/dev/ttys003\n", "ttys003", "/dev/ttys-1", "/dev/../dev/ttys1"}) {
        EXPECT_FALSE(mac::tab_script({"/Applications/Terminal.app", tty})) << tty;
    }
    EXPECT_FALSE(mac::tab_script({"/Applications/Terminal.app", std::nullopt}));
    EXPECT_FALSE(mac::tab_script({"/Applications/Ghostty.app", "/dev/ttys003"}));

    // A refused device name leaves only the fallback: the host comes forward.
    stand_ins.add("osascript");
    // The quote makes tab_script refuse, so no script runs and only the bring-forward path
    // remains.
    mac::go_to_session({"/Applications/Terminal.app", "/dev/ttys0\"x"}, "/work/session");
    EXPECT_TRUE(stand_ins.calls("osascript").empty());
    EXPECT_EQ(stand_ins.await_calls("open", 1), (Calls{{"-a", "/Applications/Terminal.app"}}));
}

TEST_F(MacFocus, ALoopOrAnUnhostedSessionOpensInTheConfiguredEditor) {
    // The only row's parent 300 is not in the table, so the session has no host and falls to the
    // configured editor.
    stand_ins.add("ps", {.output = "  400   300 ttys003  claude\n"});
    EXPECT_TRUE(focus_project(app, "/work/loop"));
    EXPECT_TRUE(focus_project(app, "session:400"));
    // Each jump runs on a thread of its own, so the two may record in either order.
    auto calls = stand_ins.await_calls("open", 2);
    // Sorting makes the comparison independent of which thread recorded first.
    std::ranges::sort(calls);
    EXPECT_EQ(calls, (Calls{{"-a", "Visual Studio Code", "/work/loop"},
                            {"-a", "Visual Studio Code", "/work/session"}}));
    // Only the session jump reads the process table.
    EXPECT_EQ(stand_ins.calls("ps").size(), 1u) << "no host is looked for a loop";
}

TEST_F(MacFocus, AnEditorThatCannotBeStartedIsTheAnswer) {
    std::filesystem::remove(stand_ins.bin() / "open");
    auto answer = fake.invoke("main", "focus_project", {{"id", "/work/loop"}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("No such file or directory"), std::string::npos)
        << answer.error();
}

TEST_F(MacFocus, OpeningTheFileAndTheSiteStartOpen) {
    EXPECT_TRUE(fake.invoke("settings", "open_config"));
    EXPECT_TRUE(fake.invoke("about", "open_site"));
    // Both are started without waiting, so they may record in either order.
    auto calls = stand_ins.await_calls("open", 2);
    std::ranges::sort(calls);
    EXPECT_EQ(calls, (Calls{{"-t", (home.path() / ".pilloscope" / "config.json").string()},
                            {"https://pilloscope.dev/apps/pilloscope"}}));
    std::filesystem::remove(stand_ins.bin() / "open");
    EXPECT_FALSE(fake.invoke("settings", "open_config"));
    EXPECT_FALSE(fake.invoke("about", "open_site"));
}

// A folder named like an option is passed as an absolute path built from the current directory.
// Index 2 is the folder after "-a" and the editor name, so `open` never sees "-rf" as a flag.
TEST_F(MacFocus, AFolderIsNeverReadAsAnOption) {
    projects = {"-rf"};
    EXPECT_TRUE(focus_project(app, "-rf"));
    auto calls = stand_ins.await_calls("open", 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][2], (std::filesystem::current_path() / "-rf").string());
}

} // namespace
} // namespace pilloscope
