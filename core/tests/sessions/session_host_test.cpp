/*
 * Tests finding the application that hosts a session: parsing ps output into rows keyed by pid,
 * walking parent pids from the session up to the first ancestor whose command lies in an .app
 * bundle, naming that bundle, and calling the real ps. `parse_process_table` builds the table that
 * `host_in` walks, and `session_host` does both with live ps output.
 */
#include "pilloscope/sessions/session_host.hpp"

#include "home_fixture.hpp"
#include "session_test_support.hpp"

#include <fmt/format.h>
#include <unistd.h>

namespace pilloscope {
namespace {

TEST(SessionHost, ParsesThePsTable) {
    // Rows with a non-numeric or overflowing pid and rows with only two fields are dropped, a
    // later row for pid 502 replaces the earlier one, and a row with a tty but no command is kept
    // with an empty command.
    const ProcessTable table =
        parse_process_table("    1     0 ?        launchd\n"
                            "  501     1 ??       /Applications/My  App.app/Contents/MacOS/My App\n"
                            "  502   501 ttys003  -zsh\n"
                            "  503   502 ttys003\n"
                            "  504   502\n"
                            "  x     1   ??       junk\n"
                            "  505   +1  ??       caf\xC3\r\n"
                            "  502     1 ttys004  replaced\n"
                            "99999999999999999999 1 ?? too-big\n"
                            "\n");
    // "+1" is read as parent 1, the double space inside the bundle path becomes one, the trailing
    // "\r" is trimmed, and the lone invalid UTF-8 byte becomes the replacement character.
    const ProcessTable expected = {
        {1, {"?", 0, "launchd"}},
        {501, {"??", 1, "/Applications/My App.app/Contents/MacOS/My App"}},
        {502, {"ttys004", 1, "replaced"}},
        {503, {"ttys003", 502, ""}},
        {505, {"??", 1, "caf\xEF\xBF\xBD"}},
    };
    EXPECT_EQ(table, expected);
}

// A chain of `depth` shells above the session, topped by the application's process.
ProcessTable chain(std::size_t depth, std::string app_command, std::string session_tty) {
    // Pid 100 is the application; pids 101 up to 100 + depth - 1 are shells, each the child of the
    // one before; the session is pid 42. For example, chain(2) gives 42 → 101 → 100.
    ProcessTable table;
    table[100] = {"??", 1, std::move(app_command)};
    std::int64_t parent = 100;
    for (std::size_t i = 1; i < depth; ++i) {
        table[100 + static_cast<std::int64_t>(i)] = {"ttys003", parent, "-zsh"};
        parent = 100 + static_cast<std::int64_t>(i);
    }
    table[42] = {std::move(session_tty), parent, "/Applications/Fake.app/Contents/MacOS/claude"};
    return table;
}

TEST(SessionHost, FindsTheBundleAmongTheAncestors) {
    const std::string term = "/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal";
    struct Case {
        const char* what;
        ProcessTable table;
        std::optional<Host> host;
    };
    const Case cases[] = {
        {"grandparent", chain(2, term, "ttys003"),
         Host{"/System/Applications/Utilities/Terminal.app", "/dev/ttys003"}},
        {"ends in .app", chain(1, "/Applications/iTerm.app", "??"),
         Host{"/Applications/iTerm.app", std::nullopt}},
        {"two bundles", chain(1, "/A/Outer.app/Contents/Inner.app/x", "ttys1"),
         Host{"/A/Outer.app", "/dev/ttys1"}},
        {"terminal name too short", chain(1, "/X.app/y", "tty"), Host{"/X.app", "/dev/tty"}},
        {"Linux terminal", chain(1, "/X.app/y", "pts/1"), Host{"/X.app", std::nullopt}},
        {"40th ancestor", chain(40, term, "??"),
         Host{"/System/Applications/Utilities/Terminal.app", std::nullopt}},
        {"41st ancestor", chain(41, term, "??"), std::nullopt},
        {"no bundle up to the first process", chain(3, "/sbin/init", "??"), std::nullopt},
        {".app alone", chain(1, ".app", "??"), Host{".app", std::nullopt}},
        {"Linux comm names", chain(3, "gnome-terminal-", "pts/0"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host_in(c.table, 42), c.host);
    }

    ProcessTable orphan = chain(2, term, "??");
    // Removing pid 101 leaves 42 pointing at a parent absent from the table, so the walk ends
    // without a host.
    orphan.erase(101);
    EXPECT_EQ(host_in(orphan, 42), std::nullopt) << "an ancestor vanished";
    EXPECT_EQ(host_in(chain(2, term, "??"), 43), std::nullopt) << "pid not in the table";
    // The walk stops at the first process: a parent below 2 is not followed.
    ProcessTable rooted = {{42, {"??", 7, ""}}, {7, {"??", 0, "x"}}, {0, {"??", 0, "/A.app"}}};
    EXPECT_EQ(host_in(rooted, 42), std::nullopt);
}

TEST(SessionHost, BundleNames) {
    // The name is the last path part with any ".app" suffix removed, so "/x/.app" yields an empty
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"/System/Applications/Utilities/Terminal.app", "Terminal"},
        {"/Applications/iTerm.app", "iTerm"},
        {"Ghostty.app", "Ghostty"},
        {"/opt/tools/terminal", "terminal"},
        {"/x/.app", ""},
        {"", ""},
    };
    for (const auto& [app, name] : cases) {
        SCOPED_TRACE(app);
        EXPECT_EQ((Host{app, std::nullopt}.name()), name);
    }
}

using SessionHostRun = test_support::HomeFixture;

TEST_F(SessionHostRun, RunsTheRealPs) {
    // On Linux ps shows command names, not bundle paths, so no host is found for a real process;
    // the table itself holds it.
    EXPECT_EQ(session_host(::getpid()), std::nullopt);
    const auto out = run_program({"ps", "-axo", "pid=,ppid=,tty=,comm="});
    ASSERT_TRUE(out);
    const auto table = parse_process_table(out->out);
    ASSERT_TRUE(table.contains(::getpid()));
    EXPECT_EQ(table.at(::getpid()).ppid, ::getppid());

    // An empty script leaves only an empty folder on PATH, so ps cannot start, and the lookup
    // gives no host instead of failing.
    test_support::StandInPs missing(home_dir() / "empty", "");
    EXPECT_EQ(session_host(::getpid()), std::nullopt);
}

} // namespace
} // namespace pilloscope
