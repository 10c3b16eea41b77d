#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_reading.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"

#include <sys/stat.h>

namespace pilloscope {
namespace {

using test_support::run_git;

using LoopGit = test_support::HomeFixture;

TEST_F(LoopGit, UnpushedCountsAgainstTheUpstreamAndFetchRefreshesIt) {
    const auto demo = home_dir() / "demo";
    EXPECT_EQ(unpushed(home_dir() / "missing"), std::nullopt);
    std::filesystem::create_directories(demo);
    EXPECT_EQ(unpushed(demo), std::nullopt); // not a repository

    (void)test_support::make_repository(demo, "- [ ] a\n", "- [x] a\n");
    EXPECT_EQ(unpushed(demo), 2u);

    // Pushed behind the tracking branch's back: only a fetch brings the count down.
    const std::string upstream = demo.string() + "-upstream.git";
    run_git(demo, {"push", "-q", upstream, "HEAD:main"});
    EXPECT_EQ(unpushed(demo), 2u);
    git_fetch(demo.string());
    EXPECT_EQ(unpushed(demo), 0u);

    run_git(demo, {"checkout", "-q", "-b", "local-only"});
    EXPECT_EQ(unpushed(demo), std::nullopt);      // no upstream branch
    git_fetch((home_dir() / "missing").string()); // fails quietly
}

TEST_F(LoopGit, CommandLinesAndOutputOfAStandInGit) {
    const auto bin = home_dir() / "bin";
    const auto calls = home_dir() / "calls";
    const auto reply = home_dir() / "reply";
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
    EXPECT_EQ(done_at_start(folder, "abc123"), 2u);
    EXPECT_EQ(done_at_start(folder, "abc123"), 2u); // from the cache: git runs once
    EXPECT_EQ(done_at_start(folder, "--output=x"), std::nullopt);
    git_fetch(folder.string());

    const std::string f = folder.string();
    std::string want;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        want += "-C " + f +
                " rev-parse --path-format=absolute --absolute-git-dir --git-common-dir "
                "--show-toplevel --symbolic-full-name HEAD @{u}||\n";
        want += "-C " + f + " rev-list --count @{u}..HEAD||\n";
    }
    want += "-C " + f + " show abc123:PROGRESS.md||\n";
    want += "-C " + f + " fetch --quiet|0|ssh -o BatchMode=yes -o ConnectTimeout=8\n";
    EXPECT_EQ(test_support::read_file(calls), want);
}

} // namespace
} // namespace pilloscope
