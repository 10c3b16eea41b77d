/*
 * Tests dismissal decisions and the dismissal file's update cycle. session_dismissed and
 * idle_expired decide from a session's status, status time and latest hook. dismiss records a
 * loop's current run key or a session's time, pruning entries that no longer matter, and writes
 * through a temporary file and a rename. The fixture makes the .pilloscope folder because dismiss
 * never creates it. Further tests cover caching of run keys, malformed, linked, oversized and
 * unwritable files, concurrent writers and restore_dismissed.
 */
#include "pilloscope/list/dismissals.hpp"
#include "pilloscope/list/dismissals_file.hpp"
#include "pilloscope/loops/loop_file_memory.hpp"

#include "pilloscope/base/files.hpp"

#include "home_fixture.hpp"

#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <thread>

namespace pilloscope {
namespace {

constexpr std::int64_t hour_ms = 3'600'000;

Live session(std::string status, std::optional<std::int64_t> status_at,
             std::optional<Hook> hook = std::nullopt) {
    Live live;
    // pid 7 makes the dismissal key of this session "session:7".
    live.session.pid = 7;
    live.session.status = std::move(status);
    live.session.status_updated_at = status_at;
    live.hook = std::move(hook);
    return live;
}

Hook notification(std::int64_t at) {
    return Hook{{"", "Notification", "permission_prompt", "Claude needs your permission", ""}, at};
}

Hook stop_hook(std::int64_t at) {
    return Hook{{"", "Stop", "", "", ""}, at};
}

// The stored value must parse as a dismissal time, or nothing is hidden. Idle hides whatever the
// time. Busy hides while its status time is not newer than the value, and a missing status time
// still hides. When blocked by a notification or a waiting status, the hook's time decides if
// there is a hook, and otherwise the status time decides.
TEST(SessionDismissal, HoldsUntilTheSessionHasSomethingNew) {
    struct Case {
        std::string_view name;
        Live live;
        std::optional<std::string> value;
        bool holds;
    };
    const Case cases[] = {
        {"no entry", session("busy", 1000), std::nullopt, false},
        {"running, status not newer", session("busy", 1000), "1000", true},
        {"running, status newer", session("busy", 1001), "1000", false},
        {"running, no status time", session("busy", std::nullopt), "0", true},
        {"plus and digits", session("busy", 1000), "+1000", true},
        {"a word never hides", session("idle", 1), "soon", false},
        {"empty never hides", session("idle", 1), "", false},
        {"lone plus never hides", session("idle", 1), "+", false},
        {"out of range never hides", session("idle", 1), "99999999999999999999", false},
        {"idle, whatever the time", session("idle", 9999), "-5", true},
        {"blocked by a newer notification", session("busy", 1000, notification(5000)), "4000",
         false},
        {"blocked, notification not newer", session("busy", 1000, notification(5000)), "5000",
         true},
        {"blocked by status word, no hook", session("waiting", 1000), "1000", true},
        {"blocked by status word, newer status", session("waiting", 2000), "1000", false},
        {"blocked by status word, hook time decides", session("waiting", 900, stop_hook(3000)),
         "2000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries for another session and a folder are present, so only the "session:7" entry may
        // decide.
        DismissalMap map{{"session:8", "999999"}, {"/w/p", "x"}};
        if (c.value) {
            map["session:7"] = *c.value;
        }
        EXPECT_EQ(session_dismissed(c.live, map), c.holds);
    }
}

// Only an idle session with a status time strictly older than now minus idle_hours hours is
// hidden. Negative and lowest hours act as zero. The largest hours with the oldest status time
// must not overflow into hiding it.
TEST(IdleCutOff, HidesOnlyIdleSessionsPastTheLimit) {
    struct Case {
        std::string_view name;
        std::int64_t idle_hours;
        Live live;
        bool hidden;
    };
    // now is 100 days in milliseconds, so now minus 12 hours stays positive.
    constexpr std::int64_t now = 100 * 24 * hour_ms;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"exactly the limit", 12, session("idle", now - 12 * hour_ms), false},
        {"a millisecond past", 12, session("idle", now - 12 * hour_ms - 1), true},
        {"busy never", 12, session("busy", 0), false},
        {"blocked never", 12, session("waiting", 0), false},
        {"no status time never", 12, session("idle", std::nullopt), false},
        {"future status time never", 0, session("idle", now + 1), false},
        {"zero hours, now", 0, session("idle", now), false},
        {"zero hours, just before", 0, session("idle", now - 1), true},
        {"negative hours count as zero", -5, session("idle", now - 1), true},
        {"huge hours", max, session("idle", min), false},
        {"lowest hours", min, session("idle", now - 1), true},
        {"status time far in the past", 12, session("idle", min), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = default_config();
        config.idle_hours = c.idle_hours;
        EXPECT_EQ(idle_expired(c.live, config, now), c.hidden);
    }
}

class Dismiss : public test_support::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        std::filesystem::create_directories(home_dir() / ".pilloscope");
    }

    // A project folder whose log holds one run-start line.
    std::string loop(const std::string& name) {
        // The single run-start line gives the log a current run key. The returned folder is the
        // full path under the home.
        const auto log = write(std::filesystem::path(name) / ".loop" / "nohup.out",
                               "[21:00:00] ## Night loop started: until 06:00\n");
        return log.parent_path().parent_path().string();
    }

    void new_run(const std::string& folder) {
        // write takes paths relative to the home, hence lexically_relative. A second start line
        // gives the log a new current run key.
        write(std::filesystem::path(folder).lexically_relative(home_dir()) / ".loop" / "nohup.out",
              "[21:00:00] ## Night loop started: until 06:00\n"
              "[22:00:00] ## Night loop started: until 07:00\n");
    }

    [[nodiscard]] static DismissalMap on_disk() {
        // An unparsable file maps to a sentinel entry, so a comparison against the expected map
        // fails and shows it.
        return parse_dismissed(test_support::read_file(dismissed_path()))
            .value_or(DismissalMap{{"?", "unreadable"}});
    }
};

TEST_F(Dismiss, RecordsRunKeysAndTimesInThePrettyForm) {
    const std::string p = loop("p");
    ASSERT_TRUE(dismiss(p, 1234));
    ASSERT_TRUE(dismiss("session:42", 5678));
    // A loop entry stores its current run key, and a session entry stores the time as decimal
    // text.
    const DismissalMap expected{{p, current_run_key(p)}, {"session:42", "5678"}};
    EXPECT_EQ(test_support::read_file(dismissed_path()), dismissed_to_json(expected));
    EXPECT_TRUE(loop_dismissed(load_dismissed(), p));
    // A clock before the epoch records 0.
    ASSERT_TRUE(dismiss("session:42", -10));
    EXPECT_EQ(load_dismissed().at("session:42"), "0");

    new_run(p);
    EXPECT_FALSE(loop_dismissed(load_dismissed(), p));
    // After a new run the dismissal no longer holds, even when the folder is given with a trailing
    // slash.
    EXPECT_FALSE(loop_dismissed(load_dismissed(), p + "/"));
}

// Pruning happens only when dismiss writes. A loop entry whose run key has changed goes. A session
// entry stays while ~/.claude/sessions/<pid>.json exists, even through a link and whatever its
// value. It goes when that link dangles or the file is missing.
TEST_F(Dismiss, PrunesOnlyEntriesThatCanNoLongerMatter) {
    const std::string same = loop("same");
    const std::string moved = loop("moved");
    write(".claude/sessions/7.json", "{}");
    write(".claude/sessions/real-8.json", "{}");
    std::filesystem::create_symlink(home_dir() / ".claude/sessions/real-8.json",
                                    home_dir() / ".claude/sessions/8.json");
    std::filesystem::create_symlink(home_dir() / "gone", home_dir() / ".claude/sessions/9.json");
    write(".pilloscope/dismissed.json", dismissed_to_json({{same, current_run_key(same)},
                                                           {moved, current_run_key(moved)},
                                                           {"session:7", "1"},
                                                           {"session:8", "word"},
                                                           {"session:9", "1"},
                                                           {"session:10", "1"}}));
    new_run(moved);
    // Nothing is pruned by reading.
    EXPECT_EQ(load_dismissed().size(), 6u);

    ASSERT_TRUE(dismiss("session:11", 50));
    const DismissalMap expected{{same, current_run_key(same)},
                                {"session:7", "1"},
                                {"session:8", "word"},
                                {"session:11", "50"}};
    EXPECT_EQ(on_disk(), expected);
}

// What this process has read through read(2) and its kind.
std::uint64_t chars_read() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

// The list and the tray ask for a dismissed loop's run key on every refresh.
TEST_F(Dismiss, AnUnchangedDismissedLogIsNotReadAgain) {
    const std::string p = loop("p");
    // The log holds one megabyte after its start line, so rereading it would far exceed the limit
    // checked below.
    write(std::filesystem::path("p") / ".loop" / "nohup.out",
          "[21:00:00] ## Night loop started: until 06:00\n" + std::string(1'000'000, 'x') + "\n");
    ASSERT_TRUE(dismiss(p, 1));
    // The margin is shortened and the wait runs past it, so the log counts as settled and its run
    // key can be cached.
    set_loop_files_settle_margin(std::chrono::milliseconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const DismissalMap map = load_dismissed();
    EXPECT_TRUE(loop_dismissed(map, p));
    const std::uint64_t before = chars_read();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(loop_dismissed(map, p));
    }
    // The three later calls together must read under 100000 characters, a tenth of the log's size.
    EXPECT_LT(chars_read() - before, 100'000u);
    // Set back to three seconds so later tests in this process see that margin.
    set_loop_files_settle_margin(std::chrono::seconds(3));
}

// A malformed file loads as empty, so dismiss writes the new entry alone and the old entries are
// lost.
TEST_F(Dismiss, AMalformedFileIsReplacedByTheNewEntryAlone) {
    write(".pilloscope/dismissed.json", R"({"session:7": 100, "/w/p": "x"})");
    EXPECT_TRUE(load_dismissed().empty());
    ASSERT_TRUE(dismiss("session:5", 9));
    EXPECT_EQ(on_disk(), (DismissalMap{{"session:5", "9"}}));
}

// The write goes to the link's target and the link itself stays. session:7 survives pruning
// because its record exists.
TEST_F(Dismiss, ALinkedFileIsWrittenThroughAndStaysALink) {
    const auto target = write("dotfiles/dismissed.json", R"({"session:7": "100"})");
    std::filesystem::create_symlink(target, dismissed_path());
    write(".claude/sessions/7.json", "{}");
    ASSERT_TRUE(dismiss("session:5", 9));
    EXPECT_TRUE(std::filesystem::is_symlink(dismissed_path()));
    EXPECT_EQ(test_support::read_file(target),
              dismissed_to_json({{"session:5", "9"}, {"session:7", "100"}}));
}

TEST_F(Dismiss, AFileBeyondTheBoundReadsAsEmpty) {
    const std::string text = R"({"session:7": "100"})";
    // A file longer than state_file_limit loads as empty; one exactly at the limit still loads.
    write(".pilloscope/dismissed.json", text + std::string(state_file_limit, ' '));
    EXPECT_TRUE(load_dismissed().empty());
    write(".pilloscope/dismissed.json", text + std::string(state_file_limit - text.size(), ' '));
    EXPECT_EQ(load_dismissed(), (DismissalMap{{"session:7", "100"}}));
}

TEST_F(Dismiss, AFailedWriteIsReportedAndLosesNothing) {
    ASSERT_TRUE(dismiss("session:5", 9));
    const std::string before = test_support::read_file(dismissed_path());
    // A folder in the way of the rename: the temporary file is written, the rename fails.
    std::filesystem::rename(dismissed_path(), home_dir() / "saved");
    // A non-empty folder at the file's path makes the rename fail after the temporary file is
    // written. The error must name dismissed.json.
    std::filesystem::create_directories(dismissed_path() / "blocker");
    const auto failed = dismiss("session:6", 10);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("dismissed.json"), std::string::npos) << failed.error();
    std::filesystem::remove_all(dismissed_path());
    std::filesystem::rename(home_dir() / "saved", dismissed_path());
    // The file put back is byte-identical to the one saved before the failed write.
    EXPECT_EQ(test_support::read_file(dismissed_path()), before);

    // The folder is never created.
    std::filesystem::remove_all(home_dir() / ".pilloscope");
    EXPECT_FALSE(dismiss("session:6", 10));
    EXPECT_FALSE(std::filesystem::exists(home_dir() / ".pilloscope"));
    // Any entry in the home other than one named saved fails the test, so no stray temporary file
    // may appear there.
    for (const auto& entry : std::filesystem::directory_iterator(home_dir())) {
        EXPECT_EQ(entry.path().filename(), "saved") << entry.path();
    }
}

TEST_F(Dismiss, ConcurrentDismissalsAllSurvive) {
    // Each thread dismisses its own loop and 25 sessions, so 8 × 26 = 208 entries are expected on
    // disk.
    constexpr int threads = 8;
    constexpr int each = 25;
    std::vector<std::string> loops;
    for (int t = 0; t < threads; ++t) {
        loops.push_back(loop(fmt::format("p{}", t)));
        for (int i = 0; i < each; ++i) {
            // A session entry outlives pruning only while its record exists.
            write(fmt::format(".claude/sessions/{}.json", 1000 * t + i), "{}");
        }
    }
    {
        // The jthreads join when this block ends, before the file is checked.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                EXPECT_TRUE(dismiss(loops[static_cast<std::size_t>(t)], 1));
                for (int i = 0; i < each; ++i) {
                    EXPECT_TRUE(dismiss(fmt::format("session:{}", 1000 * t + i), 1));
                }
            });
        }
    }
    const DismissalMap map = on_disk();
    EXPECT_EQ(map.size(), static_cast<std::size_t>(threads * (each + 1)));
    for (const std::string& p : loops) {
        EXPECT_TRUE(map.contains(p)) << p;
    }
    std::size_t leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home_dir() / ".pilloscope")) {
        // Every file other than dismissed.json counts as left over, such as a temporary file left
        // behind by a writer.
        leftovers += entry.path().filename() != "dismissed.json";
    }
    EXPECT_EQ(leftovers, 0u);
}

// A second restore with no file present must still succeed.
TEST_F(Dismiss, RestoreDeletesTheFileAndToleratesItsAbsence) {
    ASSERT_TRUE(dismiss("session:5", 9));
    ASSERT_TRUE(restore_dismissed());
    EXPECT_FALSE(std::filesystem::exists(dismissed_path()));
    ASSERT_TRUE(restore_dismissed());
    EXPECT_TRUE(load_dismissed().empty());
}

} // namespace
} // namespace pilloscope
