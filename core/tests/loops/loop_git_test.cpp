/*
 * Tests the git helpers used when a loop folder is read. `unpushed` counts the commits ahead of
 * the upstream, `git_fetch` refreshes the remote-tracking ref, and `done_at_start` counts the
 * finished PROGRESS.md items at a given commit. The first test uses real repositories built by
 * make_repository. The second puts a shell script named git first on PATH; it logs every command
 * line with two environment variables and replies from files. The third changes PATH between steps
 * to show which `done_at_start` answers are remembered.
 */
#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_reading.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace pilloscope {
namespace {

using test_support::run_git;

using LoopGit = test_support::HomeFixture;

TEST_F(LoopGit, UnpushedCountsAgainstTheUpstreamAndFetchRefreshesIt) {
    const auto demo = home_dir() / "demo";
    // A missing folder and a folder that is not a repository both give nullopt, not zero.
    EXPECT_EQ(unpushed(home_dir() / "missing"), std::nullopt);
    std::filesystem::create_directories(demo);
    EXPECT_EQ(unpushed(demo), std::nullopt); // not a repository

    (void)test_support::make_repository(demo, "- [ ] a\n", "- [x] a\n");
    // Both commits made by make_repository count as ahead of the upstream.
    EXPECT_EQ(unpushed(demo), 2u);

    // Pushed behind the tracking branch's back: only a fetch brings the count down.
    const std::string upstream = demo.string() + "-upstream.git";
    // This push writes straight to the bare repository and leaves the remote-tracking ref alone,
    // so the count stays at 2 until git_fetch updates it.
    run_git(demo, {"push", "-q", upstream, "HEAD:main"});
    EXPECT_EQ(unpushed(demo), 2u);
    git_fetch(demo.string());
    EXPECT_EQ(unpushed(demo), 0u);

    // A branch created here has no upstream, so @{u} cannot be resolved.
    run_git(demo, {"checkout", "-q", "-b", "local-only"});
    EXPECT_EQ(unpushed(demo), std::nullopt);      // no upstream branch
    git_fetch((home_dir() / "missing").string()); // fails quietly
}

TEST_F(LoopGit, CommandLinesAndOutputOfAStandInGit) {
    const auto bin = home_dir() / "bin";
    const auto calls = home_dir() / "calls";
    const auto reply = home_dir() / "reply";
    // The script appends "args|GIT_TERMINAL_PROMPT|GIT_SSH_COMMAND" to calls. Because the
    // arguments are "-C folder command …", $3 is the git command: rev-list prints reply and exits
    // with the number in reply.status, and show prints two checked items and one open item.
    write(bin.filename() / "git",
          "#!/bin/sh\n"
          "printf '%s|%s|%s\\n' \"$*\" \"$GIT_TERMINAL_PROMPT\" \"$GIT_SSH_COMMAND\" >> " +
              calls.string() +
              "\n"
              "case \"$3\" in\n"
              "rev-list) cat " +
              reply.string() + "; exit $(cat " + reply.string() +
              ".status) ;;\n"
              "show) printf -- '- [x] a\\n- [x] b\\n- [ ] c\\n' ;;\n"
              "esac\n");
    ASSERT_EQ(::chmod((bin / "git").c_str(), 0755), 0);
    const test_support::EnvOverride path("PATH", bin.string() + ":/usr/bin:/bin");
    // An empty .git folder is no repository, and no count is remembered beside it.
    const auto folder = home_dir() / "-odd folder";
    std::filesystem::create_directories(folder / ".git");

    // Without a log nothing else is read and git never runs.
    EXPECT_EQ(read_loop(folder, 15, make_local(2024, 3, 2, 0, 0, 0)).task, "No loop found");
    EXPECT_FALSE(std::filesystem::exists(calls));

    struct Case {
        std::string out;
        int status;
        std::optional<std::uint32_t> count;
    };
    // Digits with a sign and surrounding whitespace are accepted. A word, a nonzero exit, a
    // negative number, 2^32 (one past the uint32 range) and a lone invalid byte all give nullopt.
    const Case cases[] = {
        {"7\n", 0, 7u},           {" +5 \n", 0, 5u},         {"five\n", 0, std::nullopt},
        {"7\n", 1, std::nullopt}, {"-1\n", 0, std::nullopt}, {"4294967296\n", 0, std::nullopt},
        {"\xFF", 0, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        write(reply.filename(), c.out);
        write(reply.filename().string() + ".status", std::to_string(c.status));
        EXPECT_EQ(unpushed(folder), c.count);
    }
    // The show reply holds two "[x]" lines, hence 2.
    EXPECT_EQ(done_at_start(folder, "abc123"), 2u);
    EXPECT_EQ(done_at_start(folder, "abc123"), 2u); // from the cache: git runs once
    // A commit starting with '-' never reaches git: the expected log holds a single show line.
    EXPECT_EQ(done_at_start(folder, "--output=x"), std::nullopt);
    git_fetch(folder.string());

    const std::string f = folder.string();
    std::string want;
    // Every unpushed call ran rev-parse and then rev-list, even after a failed answer, so nothing
    // was remembered for this folder.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        want += "-C " + f +
                " rev-parse --path-format=absolute --absolute-git-dir --git-common-dir "
                "--show-toplevel --symbolic-full-name HEAD @{u}||\n";
        want += "-C " + f + " rev-list --count @{u}..HEAD||\n";
    }
    want += "-C " + f + " show abc123:PROGRESS.md||\n";
    // Only fetch sets GIT_TERMINAL_PROMPT to 0 and a batch-mode ssh command with an 8-second
    // connect timeout, so it cannot wait on a prompt.
    want += "-C " + f + " fetch --quiet|0|ssh -o BatchMode=yes -o ConnectTimeout=8\n";
    EXPECT_EQ(test_support::read_file(calls), want);
}

// The steps run in order against one shared memory. A git that cannot start or is killed leaves
// nothing behind. The first real answer (1 checked item at `first`) is served afterwards even by a
// killed git, and git's own refusal for `head` is kept just the same.
TEST_F(LoopGit, AStartCountIsKeptOnlyWhenGitAnswered) {
    const auto demo = home_dir() / "demo";
    const std::string first = test_support::make_repository(demo, "- [x] a\n- [ ] b\n", "");
    const std::string head = run_git(demo, {"rev-parse", "HEAD"});
    // Writes an executable script at home/name/git and returns its folder, to be used as the whole
    // of PATH.
    const auto stand_in = [&](const std::string& name, const std::string& body) {
        const auto bin = write(std::filesystem::path(name) / "git", "#!/bin/sh\n" + body);
        EXPECT_EQ(::chmod(bin.c_str(), 0755), 0);
        return bin.parent_path().string();
    };
    const std::string nowhere = (home_dir() / "no-programs").string();
    std::filesystem::create_directories(nowhere);
    const std::string killed = stand_in("killed", "kill -KILL $$\n");
    const std::string no_such_commit =
        stand_in("refusing", "echo 'fatal: invalid object name' >&2\nexit 128\n");
    // Keeps the inherited PATH for the steps that need a working git.
    const char* const usual = std::getenv("PATH");
    const std::string git = usual ? usual : "/usr/bin:/bin";

    struct Step {
        const char* what;
        // References rather than copies; every referenced string outlives the steps array.
        const std::string& path;
        const std::string& start_head;
        std::optional<std::uint32_t> count;
    };
    const Step steps[] = {
        {"git cannot be started", nowhere, first, std::nullopt},
        {"git is killed", killed, first, std::nullopt},
        {"git runs again: the count comes", git, first, 1u},
        {"and is kept", killed, first, 1u},
        {"git answers that there is no such commit", no_such_commit, head, std::nullopt},
        {"an answer that is kept too", git, head, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const test_support::EnvOverride path("PATH", step.path);
        EXPECT_EQ(done_at_start(demo, step.start_head), step.count);
    }
}

} // namespace
} // namespace pilloscope
