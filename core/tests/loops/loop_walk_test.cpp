#include "pilloscope/loops/loop_walk_cache.hpp"

#include "home_fixture.hpp"
#include "loop_project.hpp"

#include <sys/stat.h>

namespace pilloscope {
namespace {

using test_support::set_mtime;
using test_support::write_file;

using LoopWalk = test_support::HomeFixture;

LocalDateTime at(std::int64_t seconds, std::int32_t nanos = 0) {
    return LocalDateTime{1'700'000'000 + seconds, nanos};
}

std::optional<LocalDateTime> newest(const std::filesystem::path& folder) {
    const auto time = latest_activity(folder);
    return time ? std::optional(to_local(*time)) : std::nullopt;
}

TEST_F(LoopWalk, SkipsToolFoldersAndStopsAtDepthSix) {
    const auto p = home_dir() / "project";
    EXPECT_EQ(newest(p), std::nullopt);
    std::filesystem::create_directories(p / "empty");
    // Folders give no time of their own (theirs is the real clock, newer than every file here).
    EXPECT_EQ(newest(p), std::nullopt);

    write_file(p / "a.txt", "a", at(0));
    for (const char* skipped : {"node_modules/x/new.js", "src/target/debug/out", ".git/HEAD",
                                ".next/a", ".turbo/b", "deep/.cache/c", "1/2/3/4/5/6/7/too-deep"}) {
        write_file(p / skipped, "x", at(500));
    }
    EXPECT_EQ(newest(p), at(0));

    write_file(p / "1/2/3/4/5/6/at-depth-six", "x", at(50, 250'000'000));
    EXPECT_EQ(newest(p), at(50, 250'000'000));

    // A link counts as one entry with its own time and is never followed.
    std::filesystem::create_directory_symlink(p / "node_modules", p / "linked");
    set_mtime(p / "linked", at(60));
    EXPECT_EQ(newest(p), at(60));
    std::filesystem::create_symlink(p / "nowhere", p / "dangling");
    set_mtime(p / "dangling", at(70));
    EXPECT_EQ(newest(p), at(70));

    // The project folder itself may be a link.
    std::filesystem::create_directory_symlink(p, home_dir() / "alias");
    EXPECT_EQ(newest(home_dir() / "alias"), at(70));
}

TEST_F(LoopWalk, UnlistableFoldersArePassedOver) {
    const auto p = home_dir() / "project";
    write_file(p / "a.txt", "a", at(0));
    write_file(p / "closed/b.txt", "b", at(10));
    ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0);
    set_mtime(p / "pipe", at(5));
    ASSERT_EQ(::chmod((p / "closed").c_str(), 0), 0);
    // Root reads any folder; only an ordinary user sees the folder shut.
    const auto expected = ::geteuid() == 0 ? at(10) : at(5);
    EXPECT_EQ(newest(p), expected);
    ASSERT_EQ(::chmod((p / "closed").c_str(), 0755), 0);
}

} // namespace
} // namespace pilloscope
