#include "pilloscope/base/json_reader.hpp"
#include "pilloscope/sessions/process_starts.hpp"
#include "pilloscope/sessions/session_records.hpp"
#include "pilloscope/sessions/sessions.hpp"

#include "home_fixture.hpp"
#include "session_test_support.hpp"

#include <algorithm>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pilloscope {
namespace {

using test_support::Child;

// Ids above pid_max, so no process ever has them.
constexpr std::int64_t ended_pid = 99'999'991;

// Every test gets a fresh home, helpers that write session records, and a local time zone far from
// UTC.
class LiveSessions : public test_support::HomeFixture {
protected:
    // A record as the assistant writes it, with the given fields replaced or added.
    std::filesystem::path record(const std::string& file, std::int64_t pid, Json fields = {}) {
        // Defaults mirror a complete record. procStart is empty, so unless a case sets it, only
        // the pid has to be live (see the "live, empty" case).
        Json j = {{"pid", pid},
                  {"sessionId", file},
                  {"cwd", "/home/ann/proj"},
                  {"startedAt", 1'797'399'962'482},
                  {"procStart", ""},
                  {"version", "2.1.348"},
                  {"peerFeatures", {"notify_idle"}},
                  {"kind", "interactive"},
                  {"entrypoint", "cli"},
                  {"name", "Waiting briefly"},
                  {"status", "busy"},
                  {"statusUpdatedAt", 1'797'399'981'777}};
        // Later keys overwrite the defaults. A null value, such as startedAt: nullptr, is stored
        // as JSON null rather than removing the key.
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            j[it.key()] = it.value();
        }
        // The file is named after the session id and written compactly. The returned path lets
        // tests change its mtime.
        return write(".claude/sessions/" + file + ".json", dump_compact(j));
    }

    // Hook files are named by pid, not by session id.
    [[nodiscard]] std::filesystem::path hooks_file(std::int64_t pid) const {
        return home_dir() / ".pilloscope/hooks" / fmt::format("{}.json", pid);
    }

    // Keeps the order live_sessions returned, so tests can check sorting as well as membership.
    static std::vector<std::string> ids(const std::vector<Live>& lives) {
        std::vector<std::string> out;
        for (const auto& live : lives) {
            out.push_back(live.session.session_id);
        }
        return out;
    }

private:
    // A zone far from UTC: the ps texts only match when ps itself runs with TZ=UTC.
    test_support::EnvOverride zone_{"TZ", "XYZ-05:30"};
};

// Eight records cover the matching rules. Four match: lstart, ticks, empty and same-time. A wrong
// lstart text, a tick count one too high, a stopped process and a pid above pid_max are all
// dropped. The kept records come back with the one lacking startedAt first, then by startedAt,
// with ties broken by pid.
TEST_F(LiveSessions, KeepsRecordsWhoseProcessStartedWhenRecordedInStartOrder) {
    Child lstart, ticks, empty, same_time, reused_lstart, reused_ticks, ended;
    const std::int64_t ended_id = ended.pid();
    // Its recorded start still fails to match should the pid be reused meanwhile.
    const std::string ended_start = test_support::ps_lstart(ended_id);
    // Stopped only after its start was captured, so the record describes a process that really
    // existed.
    ended.stop();
    std::string spaced = test_support::ps_lstart(lstart.pid());
    ASSERT_FALSE(spaced.empty());
    spaced.replace(spaced.find(' '), 1, "  ");

    record("lstart", lstart.pid(), {{"procStart", spaced}, {"startedAt", 200}});
    record("ticks", ticks.pid(),
           {{"procStart", test_support::proc_ticks(ticks.pid())}, {"startedAt", nullptr}});
    record("empty", empty.pid(), {{"startedAt", 100}});
    // Entrypoint "SDK" in upper case does not exclude a record; "sdk-cli" does, as
    // SkipsRecordsItCannotUse shows.
    record("same-time", same_time.pid(), {{"startedAt", 100}, {"entrypoint", "SDK"}});
    record("reused-lstart", reused_lstart.pid(), {{"procStart", "Mon Jan  1 00:00:00 2001"}});
    // One tick later than the real start. The pid is alive but the start differs, which is how a
    // reused pid looks.
    const auto other_ticks = std::stoll(test_support::proc_ticks(reused_ticks.pid())) + 1;
    record("reused-ticks", reused_ticks.pid(), {{"procStart", std::to_string(other_ticks)}});
    record("ended", ended_id, {{"procStart", ended_start}});
    record("never-ran", ended_pid);

    const auto lives = live_sessions(Config{});
    // Equal start times: the lower pid first.
    const bool empty_first = empty.pid() < same_time.pid();
    const std::string by_pid[2] = {empty_first ? "empty" : "same-time",
                                   empty_first ? "same-time" : "empty"};
    EXPECT_EQ(ids(lives), (std::vector<std::string>{"ticks", by_pid[0], by_pid[1], "lstart"}));
    ASSERT_EQ(lives.size(), 4u);
    EXPECT_EQ(lives[3].session.proc_start, spaced);
    EXPECT_EQ(lives[3].session.status_updated_at, 1'797'399'981'777);
    // The ticks record had a null startedAt, so started_at is empty. No hook files were written,
    // so no hook is attached.
    EXPECT_FALSE(lives[0].session.started_at);
    EXPECT_FALSE(lives[0].hook);
}

// Each record kind against live, ended and reused pids; ps runs only for a start in its own form.
TEST_F(LiveSessions, StartTableFromProcAndPsOnlyForLstartRecords) {
    // ps may run only when some record's start is in lstart form. Tick counts and empty starts are
    // checked from /proc alone, which the marker file below detects.
    Child live, reused, ended;
    const std::int64_t ended_id = ended.pid();
    const std::string ended_lstart = test_support::ps_lstart(ended_id);
    const std::string ended_ticks = test_support::proc_ticks(ended_id);
    ended.stop();
    const std::string live_ticks = test_support::proc_ticks(live.pid());
    const std::string live_lstart = test_support::ps_lstart(live.pid());
    ASSERT_FALSE(live_ticks.empty());
    ASSERT_FALSE(live_lstart.empty());
    const std::string other_ticks =
        std::to_string(std::stoll(test_support::proc_ticks(reused.pid())) + 1);
    // A thread's id has a /proc entry, but ps lists processes only.
    std::int64_t thread_id = 0;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // The thread publishes its id under the mutex, then waits until `done` is set at the end. This
    // keeps its /proc entry alive while the start table is read.
    std::jthread thread([&] {
        std::unique_lock lock(mutex);
        thread_id = ::gettid();
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock lock(mutex);
        // Waits until the thread id is known, before the cases are built from it.
        cv.wait(lock, [&] { return thread_id != 0; });
    }

    struct Case {
        const char* what;
        std::int64_t pid;
        std::string start;
        bool matches;
    };
    const Case cases[] = {
        {"live, ticks", live.pid(), live_ticks, true},
        {"live, lstart", live.pid(), live_lstart, true},
        {"live, empty", live.pid(), "", true},
        {"reused, ticks", reused.pid(), other_ticks, false},
        {"reused, lstart", reused.pid(), "Mon Jan  1 00:00:00 2001", false},
        {"ended, ticks", ended_id, ended_ticks, false},
        {"ended, lstart", ended_id, ended_lstart, false},
        {"ended, empty", ended_id, "", false},
        {"thread, empty", thread_id, "", false},
        {"out of range", max_process_id + 1, "", false},
    };
    const auto marker = home_dir() / "ps-ran";
    test_support::StandInPs ps(home_dir() / "bin",
                               "touch '" + marker.string() + "'; exec /usr/bin/ps \"$@\"");
    // Only an lstart-style start contains a space; tick counts are bare digits.
    const auto lstart_form = [](const Case& c) { return c.start.find(' ') != std::string::npos; };
    // Without an lstart record in the list, and with them.
    for (const bool with_lstart : {false, true}) {
        std::vector<SessionFile> records;
        std::vector<const Case*> used;
        for (const auto& c : cases) {
            // The first pass leaves out the lstart cases, so no ps run may happen then.
            if (with_lstart || !lstart_form(c)) {
                SessionFile record;
                record.pid = c.pid;
                record.proc_start = c.start;
                records.push_back(std::move(record));
                used.push_back(&c);
            }
        }
        // Cleared before each pass, so the existence check sees only that pass's ps run.
        std::filesystem::remove(marker);
        const StartTable table = read_start_table(records);
        EXPECT_EQ(std::filesystem::exists(marker), with_lstart);
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(fmt::format("{}{}", used[i]->what, with_lstart ? " (with ps)" : ""));
            // An empty start matches any live process with that pid. The thread id, although it
            // has a /proc entry, must still not match.
            EXPECT_EQ(process_matches(records[i], table), used[i]->matches);
        }
    }
    {
        // Releases the thread before the jthread is destroyed. Its destructor joins, and the
        // thread waits only on `done`, so without this the test would hang.
        const std::scoped_lock lock(mutex);
        done = true;
    }
    cv.notify_all();
}

// Pids from max_process_id + 1 up to INT64_MAX drop just their own record, and the valid "running"
// record is still returned.
TEST_F(LiveSessions, APidOutOfRangeCostsOnlyItsOwnRecord) {
    Child running;
    record("running", running.pid());
    for (const std::int64_t pid :
         {max_process_id + 1, std::int64_t{99'999'999'999}, std::int64_t{INT64_MAX}}) {
        record(fmt::format("beyond-{}", pid), pid);
    }
    EXPECT_EQ(ids(live_sessions(Config{})), std::vector<std::string>{"running"});
}

// The kernel's stat line puts the command name in parentheses; a name may hold both.
TEST_F(LiveSessions, KernelStartTicksAfterTheLastParenthesis) {
    // After the last ")" the state is field 3, so the 20th token, 315888, is field 22, the start
    // time in ticks. The trailing "19 20" show that extra fields are ignored.
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 315888 19 20\n";
    EXPECT_EQ(stat_start_ticks("4375 (claude)" + tail), "315888");
    // Searching from the last ")" keeps parentheses and spaces inside the command name from
    // shifting the fields.
    EXPECT_EQ(stat_start_ticks("4375 (a) (b c)" + tail), "315888");
    // Too few fields after the name give nullopt.
    EXPECT_EQ(stat_start_ticks("4375 (a) S 1 2"), std::nullopt);
    // With no parentheses at all the line is rejected, even though the field count would suffice.
    EXPECT_EQ(stat_start_ticks("4375 a S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 9"),
              std::nullopt);

    // A copy of sleep whose name holds ")" followed by space-separated text, so the kernel's own
    // stat line contains the trap.
    const auto odd = home_dir() / "bin" / "sl) (p x";
    std::filesystem::create_directories(odd.parent_path());
    std::filesystem::copy_file("/bin/sleep", odd);
    // The copy must be executable before the child can start it.
    std::filesystem::permissions(odd, std::filesystem::perms::owner_all);
    Child child({odd.string(), "30"});
    ASSERT_GT(child.pid(), 0);
    const auto ticks =
        stat_start_ticks(test_support::read_file("/proc/" + std::to_string(child.pid()) + "/stat"));
    ASSERT_TRUE(ticks);
    record("odd", child.pid(), {{"procStart", *ticks}});
    // The record carries ticks read through the same parser, so it matches only if the odd name
    // was handled.
    EXPECT_EQ(ids(live_sessions(Config{})), std::vector<std::string>{"odd"});
}

// Only four of these records survive: the control, the upper-case SDK entrypoint, the ten-field
// array and the 8 MB record. Each other write breaks one rule.
TEST_F(LiveSessions, SkipsRecordsItCannotUse) {
    Child child;
    const auto pid = child.pid();
    record("control", pid);
    record("upper-sdk", pid, {{"entrypoint", "SDK"}});
    // A pid of zero or a negative pid drops the record.
    record("pid-zero", 0);
    record("pid-negative", -5);
    record("sdk", pid, {{"entrypoint", "sdk-cli"}});
    // A null name drops the record, just as a fractional or quoted pid does.
    record("null-name", pid, {{"name", nullptr}});
    record("fraction", pid, {{"pid", 12.0}});
    record("quoted", pid, {{"pid", std::to_string(pid)}});
    write(".claude/sessions/no-pid.json", R"({"sessionId":"no-pid"})");
    // A duplicate "pid" key drops the record even though both values agree.
    write(".claude/sessions/twice.json",
          fmt::format(R"({{"pid":{0},"sessionId":"twice","pid":{0}}})", pid));
    write(".claude/sessions/array.json",
          fmt::format(R"([{},"array","/p","interactive","cli","","idle",null,5,""])", pid));
    // Eleven elements are rejected.
    write(".claude/sessions/eleven.json",
          fmt::format(R"([{},"eleven","","","","","",null,null,"","x"])", pid));
    // Truncated JSON, invalid UTF-8 and nesting 200,000 levels deep are each skipped without
    // affecting the other records.
    write(".claude/sessions/cut.json", fmt::format(R"({{"pid":{},"sessionId":"cut")", pid));
    write(".claude/sessions/bad-utf8.json",
          fmt::format("{{\"pid\":{},\"sessionId\":\"bad\xFF\"}}", pid));
    // Eight megabytes of padding does not drop this record; it is among the four kept.
    write(".claude/sessions/huge.json", fmt::format(R"({{"pid":{},"sessionId":"huge","pad":"{}"}})",
                                                    pid, std::string(8'000'000, 'x')));
    write(".claude/sessions/deep.json", std::string(200'000, '['));
    // Only a lowercase ".json" suffix with a non-empty stem is read; these four names are all
    // ignored.
    for (const char* name : {"upper.JSON", "x.json.bak", ".json", "nojson"}) {
        write(std::string(".claude/sessions/") + name,
              fmt::format(R"({{"pid":{},"sessionId":"{}"}})", pid, name));
    }
    // A directory and a FIFO with the .json suffix are skipped. Reading the FIFO would block the
    // whole scan.
    std::filesystem::create_directories(home_dir() / ".claude/sessions/folder.json");
    ASSERT_EQ(::mkfifo((home_dir() / ".claude/sessions/fifo.json").c_str(), 0600), 0);

    auto found = ids(live_sessions(Config{}));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"array", "control", "huge", "upper-sdk"}));
    // A three-element array is enough for parse_session_file on its own.
    EXPECT_EQ(parse_session_file(fmt::format(R"([{},"array","/p"])", pid))->cwd, "/p");
}

// The hook file named after a pid is attached only when its session_id equals the record's
// sessionId, so a file written for another session is ignored. hook_at is the file's mtime in
// milliseconds.
TEST_F(LiveSessions, AttachesEachSessionsOwnHookEvent) {
    Child mine, reused;
    record("mine", mine.pid());
    record("reused", reused.pid());
    const auto hook = write(fmt::format(".pilloscope/hooks/{}.json", mine.pid()),
                            R"({"session_id":"mine","hook_event_name":"Notification",)"
                            R"("message":"Claude needs your permission"})");
    test_support::set_mtime_ms(hook, 1'700'000'000'500);
    write(fmt::format(".pilloscope/hooks/{}.json", reused.pid()),
          R"({"session_id":"someone-else","hook_event_name":"Notification"})");

    const auto lives = live_sessions(Config{});
    ASSERT_EQ(ids(lives), (std::vector<std::string>{"mine", "reused"}));
    ASSERT_TRUE(lives[0].hook);
    EXPECT_EQ(lives[0].hook->event.message, "Claude needs your permission");
    EXPECT_EQ(lives[0].hook->hook_at, 1'700'000'000'500);
    EXPECT_FALSE(lives[1].hook);
}

// Files named "<digits>.json" whose pid belongs to no kept session are deleted once older than
// 60,000 ms; exactly 60,000 ms stays. A running session's file stays at any age.
TEST_F(LiveSessions, RemovesHookFilesOfEndedSessionsAfterAMinute) {
    constexpr std::int64_t now = 1'800'000'000'000;
    Child running;
    record("running", running.pid());
    const auto hooks = home_dir() / ".pilloscope/hooks";
    struct Case {
        std::string name;
        std::int64_t age;
        bool stays;
    };
    // By these cases, ".tmp", bare-digit and "+digits" names are removed when stale. Names with
    // letters, a leading dot or a non-ASCII byte stay.
    const Case cases[] = {
        {std::to_string(running.pid()) + ".json", 10 * 60'001, true},
        {fmt::format("{}.json", ended_pid), 60'000, true},
        {fmt::format("{}.json", ended_pid + 1), 60'001, false},
        {fmt::format("{}.tmp", ended_pid + 1), 60'001, false},
        {fmt::format("+{}.json", ended_pid + 2), 60'001, false},
        {fmt::format("{}", ended_pid + 3), 60'001, false},
        {"abc.json", 10 * 60'001, true},
        {".123.json", 10 * 60'001, true},
        {"12x.json", 10 * 60'001, true},
        {"\xFF"
         "1.json",
         10 * 60'001, true},
    };
    for (const auto& c : cases) {
        // mtime is set to now minus the age, so the age seen by live_sessions is exactly c.age.
        test_support::set_mtime_ms(write(hooks / c.name, "{}"), now - c.age);
    }
    // A folder with a numeric name is not a hook file, however old.
    const auto folder = hooks / fmt::format("{}", ended_pid + 4);
    std::filesystem::create_directories(folder);
    test_support::set_mtime_ms(folder, now - 10 * 60'001);

    // The "now" passed here is the clock the ages are measured against.
    EXPECT_EQ(live_sessions(Config{}, now).size(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(hooks / c.name), c.stays);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A clock before the epoch counts as 0: nothing is old enough.
    test_support::set_mtime_ms(write(hooks / fmt::format("{}.json", ended_pid + 5), "{}"), 0);
    // With now 0 and the file's mtime 0 the age is 0, so the file is kept.
    EXPECT_EQ(live_sessions(Config{}, 0).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(hooks / fmt::format("{}.json", ended_pid + 5)));
}

// Without HOME, records are looked up under the current working folder, which is set to the fake
// home here.
TEST_F(LiveSessions, HomeUnsetLooksBelowTheWorkingFolder) {
    Child child;
    record("here", child.pid());
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(home_dir());
    ::unsetenv("HOME");
    const auto found = ids(live_sessions(Config{}));
    // Restored right after the call, so later tests start from the original folder.
    std::filesystem::current_path(before);
    EXPECT_EQ(found, std::vector<std::string>{"here"});
}

// A stand-in ps only for what the real one cannot show: missing, failing or printing garbage.
TEST_F(LiveSessions, AFailingPsDropsSessionsButItsOutputCounts) {
    // A record with an lstart-style start needs ps. A missing ps, a silent failure, unusable
    // output or a different start time all drop the session. Real output is accepted even with a
    // nonzero exit status.
    Child child;
    record("s", child.pid(), {{"procStart", test_support::ps_lstart(child.pid())}});
    const auto stale = hooks_file(ended_pid);
    struct Case {
        const char* what;
        std::string script; // empty: no ps on PATH at all
        bool kept;
    };
    const Case cases[] = {
        {"missing", "", false},
        {"fails silently", "exit 1", false},
        {"garbage", R"(printf 'x\377\n\n  \n99999999999999999999 a\nPID STARTED\n')", false},
        {"wrong start", fmt::format("echo ' {} Thu Jan  1 00:00:00 1970'", child.pid()), false},
        {"real output, failing status", "/usr/bin/ps \"$@\"; exit 3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Recreated for each case with mtime 1,000 ms, far more than a minute before the clock
        // passed below.
        test_support::set_mtime_ms(write(stale, "{}"), 1'000);
        test_support::StandInPs ps(home_dir() / "bin" / c.what, c.script);
        EXPECT_EQ(live_sessions(Config{}, 1'800'000'000'000).size(), c.kept ? 1u : 0u);
        // Whatever ps did, hook files of processes that are not kept still go.
        EXPECT_FALSE(std::filesystem::exists(stale));
    }
}

// With sessions off, live_sessions returns nothing and touches nothing: no ps runs and stale hook
// files stay. With sessions on but no records, ps still does not run, yet stale hook files are
// removed.
TEST_F(LiveSessions, RunsNoPsWithoutRecordsOrWhenSessionsAreOff) {
    const auto marker = home_dir() / "ps-ran";
    test_support::StandInPs ps(home_dir() / "bin", "touch '" + marker.string() + "'");
    const auto stale = hooks_file(ended_pid);
    test_support::set_mtime_ms(write(stale, "{}"), 1'000);

    Config off;
    off.sessions = false;
    // Even a record on disk does not start any work while sessions are off.
    record("s", ended_pid);
    EXPECT_TRUE(live_sessions(off, 1'800'000'000'000).empty());
    EXPECT_TRUE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(marker));

    std::filesystem::remove(home_dir() / ".claude/sessions/s.json");
    EXPECT_TRUE(live_sessions(Config{}, 1'800'000'000'000).empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// Only the exact "session:" prefix followed by a signed decimal int64 parses. A leading "+" and
// the values 0 and negative numbers are accepted. Spaces, trailing characters, a doubled sign, an
// empty number and any value past INT64_MAX give nullopt.
TEST(SessionPid, ReadsTheProcessIdBackOutOfAStatusId) {
    struct Case {
        const char* id;
        std::optional<std::int64_t> pid;
    };
    const Case cases[] = {
        {"session:42", 42},
        {"session:+42", 42},
        {"session:-3", -3},
        {"session:0", 0},
        {"session:9223372036854775807", INT64_MAX},
        {"session:9223372036854775808", std::nullopt},
        {"session:", std::nullopt},
        {"session: 42", std::nullopt},
        {"session:42a", std::nullopt},
        {"session:+-4", std::nullopt},
        {"Session:42", std::nullopt},
        {"/home/ann/proj", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(session_pid(c.id), c.pid);
    }
}

} // namespace
} // namespace pilloscope
