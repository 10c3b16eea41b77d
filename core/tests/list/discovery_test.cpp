/*
 * Tests discovery of loop projects. A child folder of a scan root counts when its .loop/nohup.out
 * was modified within recent_hours of a fixed now. The fixture builds such folders under a
 * temporary home and sets their modification times to the nanosecond. The tests cover scan_root's
 * tilde expansion, scan_home, and the inclusive time window. They also cover ordering by the
 * lower-cased path, removal of duplicates, hostile folder entries, and all_project_paths merging
 * configured projects with new discoveries.
 */
#include "pilloscope/list/discovery.hpp"

#include "home_fixture.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A fixed "now" with a nanosecond part, so boundary cases are exact.
const Clock::time_point now{std::chrono::nanoseconds(1'900'000'000'123'456'789)};

class Discovery : public test_support::HomeFixture {
protected:
    // A child folder of ~/Dev whose loop log was modified `age` before now.
    std::filesystem::path loop(const std::string& name, std::chrono::nanoseconds age,
                               const std::string& root = "Dev") {
        // The log is written empty; only its modification time matters to discovery. The returned
        // path is two levels above the log.
        const auto log = write(std::filesystem::path(root) / name / ".loop" / "nohup.out", "");
        set_mtime(log, now - age);
        return log.parent_path().parent_path();
    }

    // Converts a time point to a timespec. Because C++ division truncates toward zero, a time
    // before the epoch leaves a negative remainder, so one second is borrowed. For example, -1 ns
    // gives 0 s and -1 ns, which becomes -1 s and 999999999 ns.
    static void set_mtime(const std::filesystem::path& file, Clock::time_point at) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
        timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1'000'000'000;
            t.tv_sec -= 1;
        }
        // The same time is set as both access and modification time.
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    // Builds the expected text by joining strings, not through filesystem::path, so names are
    // compared as raw bytes.
    [[nodiscard]] std::string dev(std::string_view name) const {
        return (home_dir() / "Dev").string() + "/" + std::string(name);
    }

    // The defaults with only the scan roots and the recent window changed.
    [[nodiscard]] static Config scanning(std::vector<std::string> scan, std::int64_t hours = 24) {
        Config config = default_config();
        config.scan = std::move(scan);
        config.recent_hours = hours;
        return config;
    }
};

// Only the leading ~ is replaced with the home text, with no separator added. That is why
// "~user/x" becomes "/Users/auser/x" and an empty home turns "~/Dev" into "/Dev".
TEST(ScanRoot, OnlyALeadingTildeIsTheHomeFolder) {
    struct Case {
        std::string_view entry;
        std::string_view home;
        std::string_view root;
    };
    const Case cases[] = {
        {"~/Documents/Dev", "/Users/a", "/Users/a/Documents/Dev"},
        {"~", "/Users/a", "/Users/a"},
        {"~user/x", "/Users/a", "/Users/auser/x"},
        {"/w/~/x", "/Users/a", "/w/~/x"},
        {"rel/dir", "/Users/a", "rel/dir"},
        {"~/Dev", "", "/Dev"},
        {"", "/Users/a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(scan_root(c.entry, c.home), c.root);
    }
}

TEST_F(Discovery, HomeUnsetOrNotUnicodeIsTheEmptyText) {
    EXPECT_EQ(scan_home(), home_dir().string());
    ::unsetenv("HOME");
    EXPECT_EQ(scan_home(), "");
    EXPECT_EQ(scan_root("~/Dev", scan_home()), "/Dev");
    // "~" alone then names the empty path, which cannot be listed.
    EXPECT_TRUE(discover(scanning({"~"}), now).empty());
    ::setenv("HOME", "/tmp/\xFF", 1);
    EXPECT_EQ(scan_home(), "");
}

// The window is inclusive: an age exactly equal to the limit still counts. A modification time in
// the future always counts, and negative hours behave like a window of zero. The largest and
// smallest hour counts must not overflow: the largest still covers 60 years, and the smallest
// finds nothing one second old.
TEST_F(Discovery, RecentWindowIsInclusiveToTheNanosecond) {
    struct Case {
        std::string_view name;
        std::int64_t hours;
        std::chrono::nanoseconds age;
        bool found;
    };
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"23 hours", 24, 23h, true},
        {"25 hours", 24, 25h, false},
        {"exactly the window", 24, 24h, true},
        {"a nanosecond older", 24, 24h + 1ns, false},
        {"in the future", 24, -5h, true},
        {"zero hours, now", 0, 0ns, true},
        {"zero hours, a nanosecond ago", 0, 1ns, false},
        {"negative hours, future", -3, -1ns, true},
        {"negative hours, past", -3, 1ns, false},
        {"huge hours, 60 years", huge, 60 * 8766h, true},
        {"lowest hours", std::numeric_limits<std::int64_t>::min(), 1s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's folder is removed first, so each case sees only its own log.
        std::filesystem::remove_all(home_dir() / "Dev");
        loop("p", c.age);
        const auto found = discover(scanning({"~/Dev"}, c.hours), now);
        EXPECT_EQ(found, c.found ? std::vector<std::string>{dev("p")} : std::vector<std::string>{});
    }
}

TEST_F(Discovery, SortsByLowerCasedUtf8AndListsEachChildOnce) {
    for (const char* name : {"Gamma", "alpha", "Zed", "\xC3\x89mile", "Beta", ".hidden"}) {
        loop(name, 1h);
    }
    loop("beta", 1h, "Other");
    const std::string root = (home_dir() / "Dev").string();
    // The same root is listed three ways, with a tilde, with a trailing slash and in plain form,
    // and ~/Other is added. The sort key is the whole lower-cased path, so Other/beta comes after
    // every Dev child. A dot-named child is listed, not skipped.
    const auto found = discover(scanning({"~/Dev", root + "/", root, "~/Other"}), now);
    // "É" lower-cases to "é", whose UTF-8 bytes sort after every ASCII letter; the roots
    // listed three ways name the same children, which appear once.
    const std::vector<std::string> expected = {
        dev(".hidden"),
        dev("alpha"),
        dev("Beta"),
        dev("Gamma"),
        dev("Zed"),
        dev("\xC3\x89mile"),
        (home_dir() / "Other" / "beta").string(),
    };
    EXPECT_EQ(found, expected);
}

// Same and same have equal lower-cased paths. The expected order follows the scan list, ~/a before
// ~/A, so equal keys keep their listing order.
TEST_F(Discovery, EqualKeysKeepTheirListingOrder) {
    loop("Same", 1h, "A");
    loop("same", 1h, "a");
    const std::string home = home_dir().string();
    const auto found = discover(scanning({"~/a", "~/A"}), now);
    EXPECT_EQ(found, (std::vector<std::string>{home + "/a/same", home + "/A/Same"}));
}

// Plain files, folders with no log, dangling links and links back up to the root produce nothing.
// A link to a loop elsewhere is listed under the link's name. A root that is a file or is missing
// is skipped without failing.
TEST_F(Discovery, SkipsWhatIsNotALoopAndSurvivesHostileFolders) {
    loop("real", 1h);
    write("Dev/plain-file", "x");
    write("Dev/no-log/.loop/summary.md", "x");
    std::filesystem::create_directories(home_dir() / "Dev" / "log-is-folder" / ".loop" /
                                        "nohup.out");
    set_mtime(home_dir() / "Dev" / "log-is-folder" / ".loop" / "nohup.out", now);
    const auto outside = loop("outside", 1h, "Elsewhere");
    std::filesystem::create_directory_symlink(outside, home_dir() / "Dev" / "linked");
    std::filesystem::create_directory_symlink(home_dir() / "Dev" / "self",
                                              home_dir() / "Dev" / "self");
    std::filesystem::create_directory_symlink(home_dir() / "Dev", home_dir() / "Dev" / "up");
    std::filesystem::create_symlink(home_dir() / "Dev" / "gone", home_dir() / "Dev" / "dangling");
    loop("bad\xFFname", 1h);
    write("a-file-root", "x");

    const auto found = discover(scanning({"~/Dev", "~/a-file-root", "~/missing"}), now);
    // A log that is a folder still has a modification time, so that child counts.
    const std::vector<std::string> expected = {dev("bad\xEF\xBF\xBDname"), dev("linked"),
                                               dev("log-is-folder"), dev("real")};
    EXPECT_EQ(found, expected);
}

// Only every hundredth child gets a loop. The five-digit padding makes name order equal to
// creation order, so expected is already sorted.
TEST_F(Discovery, TenThousandChildren) {
    std::vector<std::string> expected;
    for (int i = 0; i < 10'000; ++i) {
        const std::string name = fmt::format("child{:05}", i);
        if (i % 100 == 0) {
            loop(name, 1h);
            expected.push_back(dev(name));
        } else {
            std::filesystem::create_directories(home_dir() / "Dev" / name);
        }
    }
    EXPECT_EQ(discover(scanning({"~/Dev"}), now), expected);
}

// Configured paths come first and in order. Duplicates are kept, trailing slashes are dropped, "/"
// becomes empty, and tilde text stays as written. A discovery is added only when no configured
// path equals it: p is already listed, but q does not match the literal "~/Dev/q", so it is
// appended once despite the repeated root.
TEST_F(Discovery, ProjectListPutsConfiguredFoldersFirstAndAddsNewDiscoveriesOnly) {
    loop("p", 1h);
    loop("q", 2h);
    Config config = scanning({"~/Dev", "~/Dev"});
    config.projects = {dev("p") + "//", dev("p"), "~/Dev/q", "/", dev("missing")};
    const std::vector<std::string> expected = {dev("p"), dev("p"),       "~/Dev/q",
                                               "",       dev("missing"), dev("q")};
    EXPECT_EQ(all_project_paths(config, now), expected);
}

} // namespace
} // namespace pilloscope
