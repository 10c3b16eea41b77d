/*
 * Tests the host lookup for desktop terminals. parse_process_table reads ps-style rows and
 * ancestors walks parent links nearest first. terminal_window picks the nearest ancestor that owns
 * a client window, and terminal_device turns a tty column into a /dev path. plan_jump combines
 * these to choose among a tmux pane, an editor's folder or a plain window raise. tmux's pane and
 * pid listings are parsed by helpers checked at the end.
 */
#include "focus/terminal_host.hpp"

#include <gtest/gtest.h>

#include "focus/tmux.hpp"

namespace pilloscope {
namespace {

// The assistant 400 under a shell under xterm 100, which a window manager 50 started.
const char* table_text = "   50     1 ?        openbox\n"
                         "  100    50 ?        xterm\n"
                         "  300   100 pts/3    bash\n"
                         "  400   300 pts/3    claude\n"
                         "  900     1 ?        tmux: server\n"
                         "  910   900 pts/7    bash\n"
                         "  920   910 pts/7    claude\n";

TEST(TerminalHost, TheNearestAncestorWithAWindowHostsTheSession) {
    auto table = parse_process_table(table_text);
    // The walk lists parents nearest first and stops before pid 1, so 50, whose parent is 1, is
    // last.
    EXPECT_EQ(ancestors(table, 400), (std::vector<std::int64_t>{300, 100, 50}));
    struct Row {
        const char* name;
        // Each ClientWindow pairs a window id with the pid that owns it; host is the expected
        // pick.
        std::vector<ClientWindow> windows;
        std::optional<ClientWindow> host;
    };
    // A window owned by 55, which is off the chain, is ignored. The nearer ancestor 100 wins over
    // 50 whatever the list order. Among windows of one pid, the first listed wins. The session's
    // own pid is not an ancestor, so its window never counts.
    const Row rows[] = {
        {"the terminal's window", {{7, 100}, {8, 55}}, ClientWindow{7, 100}},
        {"nearer beats farther", {{9, 50}, {7, 100}}, ClientWindow{7, 100}},
        {"the first of several windows", {{7, 100}, {6, 100}}, ClientWindow{7, 100}},
        {"the session's own window does not count", {{5, 400}}, std::nullopt},
        {"no window at all", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(terminal_window(table, 400, row.windows), row.host);
    }
    // Pid 401 is not in the table, so it has no ancestors and no window.
    EXPECT_EQ(terminal_window(table, 401, {{7, 100}}), std::nullopt) << "an unknown process";
}

// Pid 2 heads a chain in which 3 through 50 are each the child of the previous pid. From 42 the
// ancestors are 41 down to 2, exactly 40, so pid 2 is still reached. From 43 it would be the 41st
// and is cut off.
TEST(TerminalHost, TheWalkStopsAtFortyAncestorsAndAtTheFirstProcess) {
    std::string text = "    2     1 ?        terminal\n";
    for (int pid = 3; pid <= 50; ++pid) {
        text += std::to_string(pid) + " " + std::to_string(pid - 1) + " pts/1 sh\n";
    }
    auto table = parse_process_table(text);
    std::vector<ClientWindow> windows = {{1, 2}};
    EXPECT_EQ(ancestors(table, 42).size(), 40u);
    EXPECT_EQ(terminal_window(table, 42, windows), (ClientWindow{1, 2})) << "the 40th ancestor";
    EXPECT_EQ(terminal_window(table, 43, windows), std::nullopt) << "the 41st";
    // A process whose parent is 1 has no ancestors at all.
    EXPECT_TRUE(ancestors(parse_process_table("5 1 ? init-child\n"), 5).empty());
}

TEST(TerminalHost, TerminalDevicesAndTmux) {
    // 930 sits on a serial-style device name and 940 on "pts/x", a pts entry that is not a number.
    auto table = parse_process_table(table_text + std::string("  930   910 ttyS0    x\n"
                                                              "  940   910 pts/x    y\n"));
    // The column is prefixed with /dev/ when it is a device name. "?", "pts/x" and an unknown pid
    // give none.
    EXPECT_EQ(terminal_device(table, 400), "/dev/pts/3");
    EXPECT_EQ(terminal_device(table, 930), "/dev/ttyS0");
    EXPECT_EQ(terminal_device(table, 100), std::nullopt);
    EXPECT_EQ(terminal_device(table, 940), std::nullopt);
    EXPECT_EQ(terminal_device(table, 1), std::nullopt);
    // 920 descends from the process named "tmux: server" through 910; 400's chain has no such
    // process.
    EXPECT_FALSE(inside_tmux(table, 400));
    EXPECT_TRUE(inside_tmux(table, 920));
}

TEST(TerminalHost, TheJumpGoesToThePaneTheEditorOrTheWindow) {
    // Three more hosts: "code" at 200, "Code" at 230 and "zed-editor" at 250, each with a session
    // below.
    auto table = parse_process_table(table_text + std::string("  200     1 ?        code\n"
                                                              "  210   200 pts/4    bash\n"
                                                              "  220   210 pts/4    claude\n"
                                                              "  230     1 ?        Code\n"
                                                              "  240   230 pts/5    claude\n"
                                                              "  250     1 ?        zed-editor\n"
                                                              "  260   250 pts/8    claude\n"));
    const std::vector<ClientWindow> windows = {{7, 100}, {8, 200}, {9, 230}, {10, 250}};
    // Builds the expected SessionJump. Editor is set only for editor jumps, and tty only for the
    // tmux jump, which carries window 0.
    auto jump = [](SessionJump::Way way, unsigned long window, std::string editor = {},
                   std::string tty = {}) {
        SessionJump j;
        j.way = way;
        j.window = window;
        j.editor = std::move(editor);
        j.tty = std::move(tty);
        return j;
    };
    using Way = SessionJump::Way;
    struct Row {
        const char* name;
        std::int64_t pid;
        std::optional<SessionJump> jump;
    };
    // Editor names match exactly and with case, so "Code" falls back to a window jump. The tmux
    // jump needs no window for the server in the list and carries the session's device instead.
    const Row rows[] = {
        {"a terminal's window", 400, jump(Way::window, 7)},
        {"an editor opens the folder", 220, jump(Way::editor, 8, "Visual Studio Code")},
        {"an editor's name differs in case: only its window", 240, jump(Way::window, 9)},
        {"Zed runs as zed-editor", 260, jump(Way::editor, 10, "Zed")},
        {"inside tmux, the pane", 920, jump(Way::tmux, 0, "", "/dev/pts/7")},
        {"no host", 401, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plan_jump(table, row.pid, windows), row.jump);
    }
    // Even a session under an editor gets no jump when no window is known.
    EXPECT_EQ(plan_jump(table, 220, {}), std::nullopt) << "no window at all";
    // editor_host maps a fixed set of command names to application names. A longer variant such as
    // "code-oss-dev" and a non-editor give none.
    EXPECT_EQ(editor_host("code-insiders"), "Visual Studio Code - Insiders");
    EXPECT_EQ(editor_host("codium"), "VSCodium");
    EXPECT_EQ(editor_host("cursor"), "Cursor");
    EXPECT_EQ(editor_host("windsurf"), "Windsurf");
    EXPECT_EQ(editor_host("code-oss-dev"), std::nullopt);
    EXPECT_EQ(editor_host("xterm"), std::nullopt);
}

TEST(Tmux, OnlyIdsInTmuxsOwnFormBecomeTargets) {
    // Only lines with four tab-separated fields whose ids start with $, @ and % in turn are kept.
    // "-t%5", the session name "main", the three-field line and the blank line are dropped.
    auto panes = parse_panes("/dev/pts/7\t$0\t@1\t%3\n"
                             "/dev/pts/8\t$1\t@2\t%4\n"
                             "/dev/pts/9\t$1\t@2\t-t%5\n"
                             "/dev/pts/9\tmain\t@2\t%5\n"
                             "/dev/pts/9\t$1\t@2\n"
                             "\n");
    EXPECT_EQ(panes, (std::vector<TmuxPane>{{"/dev/pts/7", "$0", "@1", "%3"},
                                            {"/dev/pts/8", "$1", "@2", "%4"}}));
    // Keeps 123 and 678 but drops " 45" with its leading space, the non-number "x", and 1.
    EXPECT_EQ(parse_pids("123\n 45\nx\n1\n678\n"), (std::vector<std::int64_t>{123, 678}));
}

} // namespace
} // namespace pilloscope
