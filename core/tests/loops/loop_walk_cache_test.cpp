/*
 * Tests latest_activity, the cached form of walk_latest_activity, which gives the newest
 * modification time in a project tree. Every check asks both and expects the same answer, while
 * the walks counter shows whether the cache walked the whole tree again and the watches counter
 * shows how many inotify watches it holds on listed folders. The tests change files, folders,
 * links, permissions, mounts and symlinked roots, cap the number of watches, drop idle ones, share
 * them between nested projects, and read from several threads. TearDown lifts the cap, so a test
 * that lowers it leaves the next one unlimited.
 */
#include "pilloscope/loops/loop_walk.hpp"
#include "pilloscope/loops/loop_walk_cache.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pilloscope {
namespace {

namespace fs = std::filesystem;
using test_support::set_mtime;
using test_support::write_file;

// Seconds past a fixed base of 1,700,000,000, so at(20) is 1,700,000,020.
LocalDateTime at(std::int64_t seconds) {
    return LocalDateTime{1'700'000'000 + seconds, 0};
}

// The same instant as at(seconds), in the clock type latest_activity returns.
std::chrono::system_clock::time_point moment(std::int64_t seconds) {
    return std::chrono::system_clock::from_time_t(1'700'000'000 + seconds);
}

class LoopWalkCache : public test_support::HomeFixture {
protected:
    void TearDown() override {
        limit_activity_watches(std::numeric_limits<std::size_t>::max());
        HomeFixture::TearDown();
    }

    // The project the walk tests use: files at several depths, and entries the walk skips.
    fs::path make_project(const std::string& name) {
        const auto p = home_dir() / name;
        write_file(p / "a.txt", "a", at(0));
        write_file(p / "src/b.txt", "b", at(10));
        write_file(p / "src/deep/c.txt", "c", at(20));
        write_file(p / "1/2/3/4/5/6/at-six.txt", "6", at(5));
        write_file(p / "1/2/3/4/5/6/7/too-deep", "7", at(5));
        write_file(p / "node_modules/x.js", "x", at(5));
        write_file(p / ".git/HEAD", "ref", at(5));
        return p;
    }
};

// A process-wide total, so callers only look at differences.
std::uint64_t walks() {
    return activity_cache_counters().walks;
}

// Asks the cache and the plain walk, and returns how many whole walks the cache made.
std::uint64_t expect_walk_answer(const fs::path& p) {
    // Taken before both calls; tests that expect 0 show that the plain walk never adds to the
    // count.
    const auto before = walks();
    const auto cached = latest_activity(p);
    const auto walked = walk_latest_activity(p);
    EXPECT_EQ(cached, walked);
    return walks() - before;
}

TEST_F(LoopWalkCache, UnchangedTreeIsWalkedOnceAndWatched) {
    const auto p = make_project("project");
    const auto watches = activity_cache_counters().watches;
    // The first call walks and sets up the cache.
    EXPECT_EQ(expect_walk_answer(p), 1u);
    // The root, src, src/deep, and 1 down to 1/2/3/4/5/6: nine listed folders.
    EXPECT_EQ(activity_cache_counters().watches, watches + 9);
    // Unchanged files need no walk, and the answer stays c.txt's time.
    EXPECT_EQ(expect_walk_answer(p), 0u);
    EXPECT_EQ(expect_walk_answer(p), 0u);
    EXPECT_EQ(latest_activity(p), moment(20));
}

TEST_F(LoopWalkCache, EveryChangeGivesTheWalksAnswer) {
    const auto p = make_project("project");
    const auto outside = home_dir() / "outside";
    const auto six = p / "1/2/3/4/5/6";
    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t walks; // whole walks the change costs
    };
    // The steps run in order on one tree, each starting from what the earlier ones left; the
    // third, for instance, sets back b.txt, which the first made newest at 30. A change that can
    // only raise the newest time is expected to cost no walk, while one that may lower it, adds a
    // folder or changes what can be listed costs one.
    const Step steps[] = {
        {"a file made newer", [&] { set_mtime(p / "src/b.txt", at(30)); }, 0},
        {"a file that is not the newest deleted", [&] { fs::remove(p / "a.txt"); }, 0},
        {"the newest file set older", [&] { set_mtime(p / "src/b.txt", at(1)); }, 1},
        {"the newest file deleted", [&] { fs::remove(p / "src/deep/c.txt"); }, 1},
        {"a file in a new folder", [&] { write_file(p / "new/inner/d.txt", "d", at(40)); }, 1},
        {"a file in that new folder made newer", [&] { set_mtime(p / "new/inner/d.txt", at(45)); },
         0},
        {"a file renamed into the tree",
         [&] {
             write_file(outside / "moved.txt", "m", at(50));
             fs::rename(outside / "moved.txt", p / "src/moved.txt");
         },
         0},
        {"a folder renamed into the tree",
         [&] {
             write_file(outside / "dir/e.txt", "e", at(55));
             fs::rename(outside / "dir", p / "src/moved-dir");
         },
         1},
        {"a symbolic link made",
         [&] {
             fs::create_symlink("nowhere", p / "link");
             set_mtime(p / "link", at(60));
         },
         0},
        {"the link, the newest, set older", [&] { set_mtime(p / "link", at(2)); }, 1},
        {"the newest replaced by an older file renamed over it",
         [&] {
             write_file(p / "tmp.txt", "t", at(3));
             fs::rename(p / "tmp.txt", p / "src/moved-dir/e.txt");
         },
         1},
        {"changes inside node_modules and .git",
         [&] {
             set_mtime(p / "node_modules/x.js", at(90));
             write_file(p / "node_modules/new/y.js", "y", at(91));
             write_file(p / "src/node_modules/z.js", "z", at(91));
             write_file(p / ".git/objects/ab", "o", at(91));
         },
         0},
        {"changes past depth six",
         [&] {
             set_mtime(six / "7/too-deep", at(93));
             write_file(six / "8/new", "n", at(94));
         },
         0},
        {"a file at depth six made newer", [&] { set_mtime(six / "at-six.txt", at(95)); }, 0},
        {"a folder made unreadable", [&] { fs::permissions(p / "src", fs::perms::none); }, 1},
        {"the folder readable again", [&] { fs::permissions(p / "src", fs::perms::owner_all); }, 1},
        {"a folder holding the newest removed", [&] { fs::remove_all(p / "1"); }, 1},
        {"a file written to now",
         [&] {
             // Written with no given time, the file takes the present time, later than every at()
             // value.
             test_support::write_file(p / "src/b.txt", "more", test_support::WriteMode::append);
         },
         0},
    };
    EXPECT_EQ(expect_walk_answer(p), 1u);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The cost the change is expected to have.
        EXPECT_EQ(expect_walk_answer(p), step.walks);
        // Right after that, the same question needs no walk.
        EXPECT_EQ(expect_walk_answer(p), 0u);
    }
}

TEST_F(LoopWalkCache, ARootThatLeadsElsewhereIsWalkedAgain) {
    const auto one = make_project("one");
    const auto two = home_dir() / "two";
    write_file(two / "only.txt", "2", at(70));
    const auto alias = home_dir() / "alias";
    // The walk goes through the link into the first project.
    fs::create_directory_symlink(one, alias);
    EXPECT_EQ(expect_walk_answer(alias), 1u);
    // Nothing below the old root changes when the link is pointed elsewhere.
    fs::remove(alias);
    fs::create_directory_symlink(two, alias);
    // The link now leads to two, whose only file is at 70.
    EXPECT_EQ(expect_walk_answer(alias), 1u);
    EXPECT_EQ(latest_activity(alias), moment(70));

    fs::remove_all(one);
    // A root that is gone walks again and gives no time.
    EXPECT_EQ(expect_walk_answer(one), 1u);
    EXPECT_EQ(latest_activity(one), std::nullopt);
    write_file(one / "back.txt", "b", at(80));
    // Once recreated it walks once, then answers from the cache.
    EXPECT_EQ(expect_walk_answer(one), 1u);
    EXPECT_EQ(expect_walk_answer(one), 0u);
}

// Whether this process may mount file systems (CAP_SYS_ADMIN among its effective capabilities).
bool may_mount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("CapEff:")) {
            // substr(7) skips "CapEff:", stoull in base 16 skips the tab, and bit 21 of the mask
            // is CAP_SYS_ADMIN.
            return ((std::stoull(line.substr(7), nullptr, 16) >> 21) & 1) != 0;
        }
    }
    // Without a readable CapEff line the test counts as unprivileged.
    return false;
}

// A mount over a folder of the tree changes what the walk lists without any inotify event. The
// check runs in a fresh copy of the test program inside a mount namespace of its own, so that the
// mount shows nowhere else (other tests count walks) and the cache there starts with it.
TEST_F(LoopWalkCache, AMountOverAWatchedFolderIsNoticed) {
    if (!may_mount()) {
        GTEST_SKIP() << "mounting needs privileges this test does not have";
    }
    // The threadsafe style runs the check in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto check = [this] {
        int failures = 0;
        const auto expect = [&](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        // Marking / recursively private keeps the tmpfs mount from spreading out of the new
        // namespace; exit code 2 tells a failed setup apart from a failed check.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::fprintf(stderr, "no mount namespace of its own\n");
            return 2;
        }
        const auto p = make_project("project");
        const auto covered = p / "src/deep";
        expect(expect_walk_answer(p) == 1, "first walk");
        // The empty tmpfs hides c.txt, so the newest becomes b.txt at 10.
        expect(::mount("none", covered.c_str(), "tmpfs", 0, nullptr) == 0, "mount");
        expect(expect_walk_answer(p) == 1, "walk after mounting");
        expect(latest_activity(p) == moment(10), "the covered file is hidden");
        expect(::umount2(covered.c_str(), 0) == 0, "unmount");
        expect(expect_walk_answer(p) == 1, "walk after unmounting");
        expect(latest_activity(p) == moment(20), "the file is back");
        std::error_code ignored;
        // The child leaves through std::exit inside the test body, before any TearDown; it removes
        // the home folder itself and ignores errors.
        fs::remove_all(home_dir(), ignored);
        return failures == 0 ? 0 : 1;
    };
    // The empty pattern accepts any stderr; the child's "failed:" lines show there.
    EXPECT_EXIT(std::exit(check()), ::testing::ExitedWithCode(0), "");
}

TEST_F(LoopWalkCache, WithoutWatchesEveryCallWalks) {
    const auto p = make_project("project");
    const auto watches = activity_cache_counters().watches;
    for (const std::size_t spare : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(spare);
        // Room for a few watches only: the walk runs out half way and gives its watches back.
        limit_activity_watches(watches + spare);
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(expect_walk_answer(p), 1u);
            EXPECT_EQ(activity_cache_counters().watches, watches);
        }
        // A change still gives the walk's answer, again at the cost of one walk.
        set_mtime(p / "src/b.txt", at(100 + static_cast<std::int64_t>(spare)));
        EXPECT_EQ(expect_walk_answer(p), 1u);
    }
    limit_activity_watches(std::numeric_limits<std::size_t>::max());
    // With the cap lifted, one walk sets the cache up and the next call is free.
    EXPECT_EQ(expect_walk_answer(p), 1u);
    EXPECT_EQ(expect_walk_answer(p), 0u);
}

TEST_F(LoopWalkCache, OverlappingProjectsShareWatches) {
    const auto outer = make_project("project");
    const auto inner = outer / "src";
    EXPECT_EQ(expect_walk_answer(outer), 1u);
    const auto watches = activity_cache_counters().watches;
    // Inner lies under outer, whose walk already watches src and src/deep, so the inner walk adds
    // no watches.
    EXPECT_EQ(expect_walk_answer(inner), 1u);
    EXPECT_EQ(activity_cache_counters().watches, watches);

    // The outer project walks again and keeps only its own new watches; the inner one's stay.
    set_mtime(outer / "src/deep/c.txt", at(1));
    // Outer's newest file made older makes outer walk again.
    EXPECT_EQ(expect_walk_answer(outer), 1u);
    set_mtime(inner / "deep/c.txt", at(200));
    // After inner's file is made the newest at 200, neither project needs a walk.
    EXPECT_EQ(expect_walk_answer(inner), 0u);
    EXPECT_EQ(expect_walk_answer(outer), 0u);
    EXPECT_EQ(latest_activity(inner), moment(200));
}

TEST_F(LoopWalkCache, IdleFoldersGiveTheirWatchesBack) {
    const auto p = make_project("project");
    const auto watches = activity_cache_counters().watches;
    EXPECT_EQ(expect_walk_answer(p), 1u);
    // A one-hour limit keeps the watches, which were just used.
    forget_idle_activity(std::chrono::hours(1));
    EXPECT_EQ(activity_cache_counters().watches, watches + 9);
    // A zero limit drops every watch in the process, not only this tree's.
    forget_idle_activity(std::chrono::seconds(0));
    EXPECT_EQ(activity_cache_counters().watches, 0u);
    set_mtime(p / "src/b.txt", at(300));
    // With no watches left, the next call walks again.
    EXPECT_EQ(expect_walk_answer(p), 1u);
    EXPECT_EQ(expect_walk_answer(p), 0u);
}

TEST_F(LoopWalkCache, CallsFromSeveralThreadsAgreeWithTheWalk) {
    std::vector<fs::path> projects;
    for (const char* name : {"one", "two", "three"}) {
        projects.push_back(make_project(name));
    }
    std::atomic<bool> stop{false};
    std::vector<std::jthread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            // Each reader starts at a different project and cycles through all three until stop is
            // set.
            for (std::size_t i = static_cast<std::size_t>(t); !stop; ++i) {
                (void)latest_activity(projects[i % projects.size()]);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        const auto& p = projects[static_cast<std::size_t>(i) % projects.size()];
        // Even passes make c.txt newer, odd ones older, so the newest time both rises and falls
        // while readers ask.
        set_mtime(p / "src/deep/c.txt", at(i % 2 == 0 ? 1000 + i : 1));
        if (i % 20 == 0) {
            write_file(p / "made" / (std::to_string(i) + ".txt"), "m", at(i));
        }
    }
    stop = true;
    // Destroying the jthreads joins them, so no reader is still running when the answers are
    // checked.
    readers.clear();
    for (const auto& p : projects) {
        SCOPED_TRACE(p.string());
        (void)expect_walk_answer(p);
        EXPECT_EQ(expect_walk_answer(p), 0u);
    }
}

} // namespace
} // namespace pilloscope
