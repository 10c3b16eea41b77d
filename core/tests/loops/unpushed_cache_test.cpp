#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_log.hpp"
#include "pilloscope/loops/unpushed_cache.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using test_support::run_git;

// Files must be this much older than a signature before it is trusted; small, so that a short
// pause lets the memory be used, and a step without one checks a change made a moment before.
constexpr auto test_margin = 30ms;
constexpr auto settle = 40ms;

class UnpushedCache : public test_support::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        // No automatic maintenance: it would start programs after most commands.
        write(".gitconfig", "[user]\n\tname = Loop Test\n\temail = loop@example.invalid\n"
                            "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n"
                            "[maintenance]\n\tauto = false\n");
        set_unpushed_settle_margin(test_margin);
    }
    void TearDown() override {
        set_unpushed_settle_margin(3s);
        HomeFixture::TearDown();
    }

    // What git says right now, without the memory, for every work tree of `repository` in one
    // program: by the work tree's path, the commits of the branch checked out there that its
    // upstream lacks; none for a branch without an upstream or whose upstream is gone. A work
    // tree on a detached head has no entry.
    static std::map<std::filesystem::path, std::optional<std::uint32_t>>
    fresh(const std::filesystem::path& repository) {
        const auto r = run_program({"git", "-C", repository.string(), "for-each-ref",
                                    "--format=%(worktreepath)%00%(upstream)%00%(upstream:track)",
                                    "refs/heads"});
        EXPECT_TRUE(r && r->succeeded());
        std::map<std::filesystem::path, std::optional<std::uint32_t>> counts;
        std::istringstream lines(r ? r->out : "");
        for (std::string line; std::getline(lines, line);) {
            const auto first = line.find('\0');
            const auto second = line.find('\0', first + 1);
            const std::string tree = line.substr(0, first);
            if (second == std::string::npos || tree.empty()) {
                continue;
            }
            const std::string upstream = line.substr(first + 1, second - first - 1);
            const std::string track = line.substr(second + 1);
            std::optional<std::uint32_t> count;
            if (!upstream.empty() && track != "[gone]") {
                const auto ahead = track.find("ahead ");
                count = ahead == std::string::npos
                            ? 0u
                            : parse_decimal_u32(track.substr(
                                  ahead + 6, track.find_first_of(",]", ahead) - ahead - 6));
            }
            counts[std::filesystem::canonical(tree)] = count;
        }
        return counts;
    }

    // A bare upstream with one commit on main, and `work` cloned from it.
    std::filesystem::path make_clone(const std::string& name) {
        const auto upstream = home_dir() / "upstream.git";
        if (!std::filesystem::exists(upstream)) {
            run_git(home_dir(), {"init", "-q", "--bare", upstream.string()});
            const auto seed = home_dir() / "seed";
            run_git(home_dir(), {"init", "-q", seed.string()});
            run_git(seed, {"commit", "-q", "--allow-empty", "-m", "start"});
            run_git(seed, {"push", "-q", upstream.string(), "main"});
        }
        run_git(home_dir(), {"clone", "-q", upstream.string(), name});
        return home_dir() / name;
    }
};

// Lines of the stand-in git's log so far.
std::size_t starts(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

// The real git, found on PATH before the stand-in goes in front of it.
std::string real_git() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path candidate =
            std::filesystem::path(rest.substr(0, colon)) / "git";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return "/usr/bin/git";
}

TEST_F(UnpushedCache, GitStartsOnlyWhenSomethingChanged) {
    const auto work = make_clone("work");
    for (int i = 0; i < 2; ++i) {
        run_git(work, {"commit", "-q", "--allow-empty", "-m", "work"});
    }
    const auto plain = home_dir() / "plain";
    std::filesystem::create_directories(plain);
    const auto missing = home_dir() / "missing";

    const auto log = home_dir() / "git-calls";
    write("bin/git",
          "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexec '" + real_git() + "' \"$@\"\n");
    ASSERT_EQ(::chmod((home_dir() / "bin" / "git").c_str(), 0755), 0);
    const char* current = std::getenv("PATH");
    const test_support::EnvOverride path("PATH",
                                         (home_dir() / "bin").string() + ":" +
                                             (current != nullptr ? current : "/usr/bin:/bin"));

    // Asked again and again once settled: no git at all.
    const auto remembered = [&](const std::filesystem::path& folder,
                                std::optional<std::uint32_t> want) {
        SCOPED_TRACE(folder.string());
        std::this_thread::sleep_for(settle);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(unpushed(folder), want); // at most two calls make the memory
        }
        const std::size_t before = starts(log);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(unpushed(folder), want);
        }
        EXPECT_EQ(starts(log), before);
    };
    // After a change the first call runs git.
    const auto counted_again = [&](const std::filesystem::path& folder,
                                   std::optional<std::uint32_t> want) {
        SCOPED_TRACE(folder.string());
        std::this_thread::sleep_for(settle);
        const std::size_t before = starts(log);
        EXPECT_EQ(unpushed(folder), want);
        EXPECT_GT(starts(log), before);
        remembered(folder, want);
    };
    counted_again(work, 2u);
    counted_again(plain, std::nullopt);
    counted_again(missing, std::nullopt);

    // A new commit moves only the branch's ref: the count alone runs again.
    run_git(work, {"commit", "-q", "--allow-empty", "-m", "more"});
    std::this_thread::sleep_for(settle);
    std::size_t before = starts(log);
    EXPECT_EQ(unpushed(work), 3u);
    EXPECT_EQ(starts(log), before + 1);
    remembered(work, 3u);

    run_git(work, {"checkout", "-q", "-b", "local-only"});
    counted_again(work, std::nullopt);
    run_git(work, {"commit", "-q", "--allow-empty", "-m", "local"});
    counted_again(work, std::nullopt);
    run_git(work, {"branch", "-q", "--set-upstream-to", "origin/main"});
    counted_again(work, 4u);
    run_git(work, {"pack-refs", "--all"});
    counted_again(work, 4u);

    run_git(plain, {"init", "-q"});
    run_git(plain, {"commit", "-q", "--allow-empty", "-m", "first"});
    counted_again(plain, std::nullopt); // a repository now, still without an upstream
    std::filesystem::create_directories(missing);
    counted_again(missing, std::nullopt);

    // A signature is trusted only once every file in it is older than the margin.
    set_unpushed_settle_margin(std::chrono::hours(1));
    run_git(work, {"commit", "-q", "--allow-empty", "-m", "just now"});
    before = starts(log);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(unpushed(work), 5u);
    }
    EXPECT_GE(starts(log), before + 3);
}

// A count git failed to give (it exited with 1, or was killed) is no answer to keep: the next
// call asks again, though nothing in the repository changed.
TEST_F(UnpushedCache, AFailedCountIsAskedForAgain) {
    const auto flag = home_dir() / "fail-count";
    write("bin/git", "#!/bin/sh\ncase \"$*\" in *rev-list*)\n  if [ -e '" + flag.string() +
                         "' ]; then\n    [ \"$(cat '" + flag.string() +
                         "')\" = kill ] && kill -9 $$\n    exit 1\n  fi;;\nesac\nexec '" +
                         real_git() + "' \"$@\"\n");
    ASSERT_EQ(::chmod((home_dir() / "bin" / "git").c_str(), 0755), 0);
    const char* current = std::getenv("PATH");
    const test_support::EnvOverride path("PATH",
                                         (home_dir() / "bin").string() + ":" +
                                             (current != nullptr ? current : "/usr/bin:/bin"));
    for (const char* how : {"exit", "kill"}) {
        SCOPED_TRACE(how);
        const auto work = make_clone(std::string("work-") + how);
        run_git(work, {"commit", "-q", "--allow-empty", "-m", "work"});
        std::this_thread::sleep_for(settle);
        EXPECT_EQ(unpushed(work), 1u); // remembered under a signature
        EXPECT_EQ(unpushed(work), 1u);
        // A moved ref asks for the count alone, and then once more with everything.
        run_git(work, {"commit", "-q", "--allow-empty", "-m", "work"});
        std::this_thread::sleep_for(settle);
        write(flag.filename(), how);
        EXPECT_EQ(unpushed(work), std::nullopt);
        EXPECT_EQ(unpushed(work), std::nullopt);
        std::filesystem::remove(flag);
        EXPECT_EQ(unpushed(work), 2u);
        EXPECT_EQ(unpushed(work), 2u);
    }
}

// git reads included configuration files too, also ones that do not exist yet.
TEST_F(UnpushedCache, IncludedConfigurationCountsToo) {
    const auto work = make_clone("work");
    run_git(work, {"commit", "-q", "--allow-empty", "-m", "work"});
    run_git(work, {"checkout", "-q", "-b", "local-only"});
    run_git(work, {"config", "include.path", "extra"});
    const auto extra = work / ".git" / "extra";
    const auto answer_after = [&](std::optional<std::string> text) {
        if (text) {
            test_support::write_file(extra, *text);
        }
        std::this_thread::sleep_for(settle);
        (void)unpushed(work);
        return unpushed(work);
    };
    EXPECT_EQ(answer_after(std::nullopt), std::nullopt);
    EXPECT_EQ(
        answer_after("[branch \"local-only\"]\n\tremote = origin\n\tmerge = refs/heads/main\n"),
        1u);
    EXPECT_EQ(
        answer_after("[branch \"local-only\"]\n\tremote = origin\n\tmerge = refs/heads/gone\n"),
        std::nullopt);

    // An include this reader cannot follow exactly leaves nothing to remember.
    run_git(work, {"config", "include.path", "extra\\name"});
    const auto before = unpushed_cache_counters();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(unpushed(work), std::nullopt);
    }
    EXPECT_EQ(unpushed_cache_counters().counted - before.counted, 3u);
}

TEST_F(UnpushedCache, FoldersNotAskedForAreForgotten) {
    const auto kept = make_clone("kept");
    const auto gone = make_clone("gone");
    std::this_thread::sleep_for(settle);
    for (int i = 0; i < 2; ++i) { // at most two calls make the memory
        EXPECT_EQ(unpushed(gone), 0u);
        EXPECT_EQ(unpushed(kept), 0u);
    }
    forget_idle_unpushed(1h);
    const std::size_t folders = unpushed_cache_counters().folders;
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(unpushed(kept), 0u);
    forget_idle_unpushed(settle);
    EXPECT_GE(folders, 2u);
    EXPECT_EQ(unpushed_cache_counters().folders, 1u);

    // The one asked for since is still remembered; the other is counted again.
    const auto before = unpushed_cache_counters();
    EXPECT_EQ(unpushed(kept), 0u);
    EXPECT_EQ(unpushed(gone), 0u);
    const auto after = unpushed_cache_counters();
    EXPECT_EQ(after.reused - before.reused, 1u);
    EXPECT_EQ(after.counted - before.counted, 1u);
}

// Random histories: after every step the remembered answer is what git says afresh. The programs
// started are most of its time on a busy machine, so a step starts as few as it can.
TEST_F(UnpushedCache, AlwaysAgreesWithAFreshCount) {
    unsigned seed = 20261216;
    if (const char* set = std::getenv("PILLOSCOPE_TEST_SEED")) {
        seed = static_cast<unsigned>(std::strtoul(set, nullptr, 10));
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " (PILLOSCOPE_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    const auto work = make_clone("work");
    const auto tree = home_dir() / "tree";
    run_git(work, {"worktree", "add", "-q", "--track", "-b", "side", tree.string(), "origin/main"});
    std::filesystem::create_directories(work / "sub");
    const std::filesystem::path changed[] = {work, tree};
    const std::string remote_branches[] = {"main", "topic", "next"};

    // git's answer in `sub` is that of the work tree holding it; git counts afresh only after a
    // step that changed something.
    auto fresh_count = fresh(work);
    const std::pair<std::filesystem::path, std::filesystem::path> checked[] = {
        {work, std::filesystem::canonical(work)},
        {work / "sub", std::filesystem::canonical(work)},
        {tree, std::filesystem::canonical(tree)}};

    // The upstream's branches live here: a commit a second clone pushes is made in `work`, and a
    // fetch or push moves the remote-tracking refs as git does, without the transfer.
    std::map<std::string, std::string> upstream_at{
        {"main", run_git(work, {"rev-parse", "refs/remotes/origin/main"})}};
    std::map<std::string, std::string> tracking = upstream_at;
    const auto fetch = [&](const std::filesystem::path& folder) {
        for (const auto& [name, at] : upstream_at) {
            if (tracking[name] != at) { // git leaves an unchanged ref alone
                run_git(folder, {"update-ref", "refs/remotes/origin/" + name, at});
                tracking[name] = at;
            }
        }
    };

    const auto before = unpushed_cache_counters();
    constexpr int steps = 200;
    std::string history;
    for (int step = 0; step < steps; ++step) {
        const auto& folder = changed[pick(2)];
        const std::string branch = remote_branches[pick(3)];
        std::string what;
        bool recount = true;
        // A git command that may fail, as when there is nothing to reset to; a failed one
        // leaves the repository as it was.
        const auto try_git = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"git", "-C", folder.string()});
            const auto r = run_program(args);
            recount = r && r->succeeded();
        };
        switch (pick(11)) {
        case 0:
        case 1:
            what = "commit";
            run_git(folder, {"commit", "-q", "--allow-empty", "-m", "step"});
            break;
        case 2: {
            what = "push to upstream " + branch + " from a second clone, then fetch";
            // What a second clone would push: a commit of its own on the upstream's main.
            const auto& main = upstream_at.at("main");
            upstream_at[branch] =
                run_git(work, {"commit-tree", "-p", main, "-m", "theirs", main + "^{tree}"});
            recount = pick(2) == 0; // the upstream's refs count only once fetched
            if (recount) {
                fetch(folder);
            }
            break;
        }
        case 3:
            what = "fetch";
            fetch(folder);
            break;
        case 4: {
            what = "push HEAD to " + branch;
            // A push updates the remote-tracking ref even when the upstream had the commit.
            const auto head = run_git(folder, {"rev-parse", "HEAD"});
            run_git(folder, {"update-ref", "refs/remotes/origin/" + branch, head});
            upstream_at[branch] = tracking[branch] = head;
            break;
        }
        case 5: {
            const int k = 1 + pick(3);
            what = "reset --hard HEAD~" + std::to_string(k);
            try_git({"reset", "-q", "--hard", "HEAD~" + std::to_string(k)});
            break;
        }
        case 6:
            what = "reset --hard to the upstream";
            try_git({"reset", "-q", "--hard", "@{u}"});
            break;
        case 7: {
            const std::string local = folder == tree ? "side" : "main";
            const std::string targets[] = {local, "feature", "--detach"};
            const std::string& target = targets[pick(3)];
            what = "switch to " + target;
            if (target == "feature") {
                run_git(folder, {"checkout", "-q", "-B", "feature-" + folder.filename().string()});
            } else {
                run_git(folder, {"checkout", "-q", target});
            }
            break;
        }
        case 8:
            if (pick(3) == 0) {
                what = "unset upstream";
                try_git({"branch", "-q", "--unset-upstream"});
            } else {
                what = "upstream to origin/" + branch;
                try_git({"branch", "-q", "--set-upstream-to", "origin/" + branch});
            }
            break;
        case 9:
            what = "pack-refs --all";
            run_git(folder, {"pack-refs", "--all"});
            recount = false; // the refs move to another file, pointing where they did
            break;
        default:
            what = "nothing";
            recount = false;
            break;
        }
        history += std::to_string(step) + ": " + what + " in " + folder.filename().string() + "\n";
        if (pick(3) != 0) {
            std::this_thread::sleep_for(settle); // lets the next answers come from memory
        }
        // Asked before git counts afresh, so that an unsettled change is as recent as can be.
        std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> got;
        for (const auto& f : checked) {
            const auto first = unpushed(f.first);
            got.emplace_back(first, unpushed(f.first));
        }
        if (recount) {
            fresh_count = fresh(work);
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            const auto& [f, holder] = checked[i];
            const auto found = fresh_count.find(holder);
            const auto want = found != fresh_count.end() ? found->second : std::nullopt;
            ASSERT_EQ(got[i].first, want) << f << " after\n" << history;
            ASSERT_EQ(got[i].second, want) << f << " asked again after\n" << history;
        }
    }
    // The memory must have been used, or the agreement would prove nothing.
    const auto after = unpushed_cache_counters();
    EXPECT_GT(after.reused - before.reused, static_cast<std::uint64_t>(steps));
}

} // namespace
} // namespace pilloscope
