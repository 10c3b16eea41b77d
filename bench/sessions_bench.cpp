// The session half of a refresh for 30 live sessions with large transcripts: finding the live
// sessions (records, one ps, hook files) and building each pill from its transcript's tail.
//
// Transcripts are generated once under /tmp/pilloscope-sessions-bench: a real first turn at the
// start, then a hole, then 8 MB of realistic lines at the end (twice the widest tail that is
// ever read), so a 1000 MB transcript costs 8 MB of disk. "near" transcripts carry a title and a
// prompt in their last 256,000 bytes; "far" ones only at their start, so every miss also reads
// the 4,000,000-byte tail and still finds neither.

#include "pilloscope/base/json_reader.hpp"
#include "pilloscope/sessions/process_starts.hpp"
#include "pilloscope/sessions/session_status.hpp"
#include "pilloscope/sessions/sessions.hpp"
#include "pilloscope/sessions/transcript_cache.hpp"
#include "pilloscope/sessions/transcripts.hpp"
#include "pilloscope/test_support/file_contents.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared for posix_spawnp below, which passes this process's environment on to each child.
extern char** environ;

namespace pilloscope {
namespace {

constexpr int session_count = 30;
// Bytes placed at the very end of each transcript by generate; the head goes at offset zero and
// the space between stays a hole.
constexpr std::int64_t tail_bytes = 8'000'000;
const std::filesystem::path root = "/tmp/pilloscope-sessions-bench";

// Each transcript line is one compact JSON object ending in a newline.
std::string line(const Json& j) {
    return dump_compact(j) + "\n";
}

std::string attachment(std::size_t bytes) {
    return line({{"parentUuid", "u"},
                 {"isSidechain", false},
                 {"type", "attachment"},
                 {"attachment", {{"type", "skill_listing"}, {"content", std::string(bytes, 'a')}}},
                 {"uuid", "a"},
                 {"timestamp", "2026-12-16T05:46:10.101Z"}});
}

// Cycles with n % 3: Bash for 0, Read of a numbered file for 1 (n = 4 reads
// /home/bench/src/f4.cpp), and Edit carrying 4,000 characters of old and new text for 2.
std::string tool_use(int n) {
    const Json input = n % 3 == 0
                           ? Json{{"command", "make -j8 test"}, {"description", "Run the tests"}}
                       : n % 3 == 1 ? Json{{"file_path", fmt::format("/home/bench/src/f{}.cpp", n)}}
                                    : Json{{"file_path", "/home/bench/src/main.cpp"},
                                           {"old_string", std::string(2'000, 'o')},
                                           {"new_string", std::string(2'000, 'n')}};
    const char* name = n % 3 == 0 ? "Bash" : n % 3 == 1 ? "Read" : "Edit";
    return line({{"parentUuid", "u"},
                 {"isSidechain", false},
                 {"message",
                  {{"id", "msg_01"},
                   {"type", "message"},
                   {"role", "assistant"},
                   {"content",
                    {{{"type", "text"}, {"text", std::string(600, 't')}},
                     {{"type", "tool_use"}, {"id", "toolu_01"}, {"name", name}, {"input", input}}}},
                   {"model", "claude-x"},
                   {"stop_reason", "tool_use"}}},
                 {"type", "assistant"},
                 {"uuid", "m"},
                 {"timestamp", "2026-12-16T05:46:21.984Z"},
                 {"sessionId", "s"}});
}

std::string tool_result(std::size_t bytes) {
    return line({{"parentUuid", "m"},
                 {"isSidechain", false},
                 {"type", "user"},
                 {"message",
                  {{"role", "user"},
                   {"content",
                    {{{"tool_use_id", "toolu_01"},
                      {"type", "tool_result"},
                      {"content", std::string(bytes, 'r')}}}}}},
                 {"uuid", "u"},
                 {"timestamp", "2026-12-16T05:46:37.100Z"}});
}

std::string titles(const std::string& sid) {
    return line({{"type", "ai-title"}, {"aiTitle", "Benchmark session"}, {"sessionId", sid}}) +
           line({{"type", "last-prompt"}, {"lastPrompt", "run the tests"}, {"sessionId", sid}});
}

// Turns of attachments, tool calls and results, about `bytes` long.
std::string turns(std::int64_t bytes) {
    std::string out;
    // Stops at the first turn that reaches `bytes`, so the result overshoots by up to one turn,
    // and bytes of zero or less give an empty string.
    for (int n = 0; static_cast<std::int64_t>(out.size()) < bytes; ++n) {
        // Attachments grow in 8,000-byte steps with n % 7 and results in 4,000-byte steps with n %
        // 5; n = 6 gives a 56,000-byte attachment and a 6,000-byte result.
        out += attachment(8'000 + static_cast<std::size_t>(n % 7) * 8'000);
        out += tool_use(n);
        out += tool_result(2'000 + static_cast<std::size_t>(n % 5) * 4'000);
        out += line({{"type", "system"}, {"subtype", "turn_duration"}, {"durationMs", 27'000}});
    }
    return out;
}

void generate(const std::filesystem::path& path, std::int64_t size, bool near,
              const std::string& sid) {
    std::string head = titles(sid) + turns(200'000);
    // The leading newline ends the line that the hole's zero bytes would otherwise run into, so
    // the tail's first record starts on a line of its own.
    std::string tail = "\n" + turns(tail_bytes - 200'000);
    if (near) {
        tail += titles(sid);
    }
    // Tops the tail back up to tail_bytes; with near titles this leaves at most about 200,000
    // bytes after them, and it adds nothing once the first part has already passed tail_bytes.
    tail += turns(tail_bytes - static_cast<std::int64_t>(tail.size()));
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Counts from the tail's real length so the file ends exactly at `size`: for 10 MB and a tail
    // of about 8,000,000 bytes the tail starts near 2,000,000, well past the roughly 200,000-byte
    // head.
    const auto offset = static_cast<off_t>(size - static_cast<std::int64_t>(tail.size()));
    if (fd < 0 || ::pwrite(fd, head.data(), head.size(), 0) < 0 ||
        ::pwrite(fd, tail.data(), tail.size(), offset) < 0) {
        std::abort();
    }
    ::close(fd);
}

// 30 real session processes, shared by every benchmark and killed at exit.
struct Children {
    std::vector<pid_t> pids;
    // Aborts on the first failed spawn, so pids holds 30 entries whenever construction returns,
    // which prepare indexes by session number.
    Children() {
        for (int i = 0; i < session_count; ++i) {
            char sleep[] = "sleep";
            char seconds[] = "3600";
            char* argv[] = {sleep, seconds, nullptr};
            pid_t pid = -1;
            if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) != 0) {
                std::abort();
            }
            pids.push_back(pid);
        }
    }
    // SIGKILL then waitpid, so no child is left running or unreaped when the static is destroyed.
    ~Children() {
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

Children& children() {
    // Created on first call, which spawns the children then, and destroyed at program exit.
    static Children instance;
    return instance;
}

std::string proc_ticks(pid_t pid) {
    // Start ticks taken from /proc/<pid>/stat, or an empty string if they cannot be parsed.
    return stat_start_ticks(test_support::read_file(fmt::format("/proc/{}/stat", pid)))
        .value_or("");
}

struct Sessions {
    std::filesystem::path home;
    std::vector<std::filesystem::path> transcripts;
};

// A HOME with 30 session records, their hook files and transcripts of `megabytes` each.
Sessions prepare(std::int64_t megabytes, bool near) {
    Sessions s;
    // For example 100 MB with far titles lives in far-100mb.
    s.home = root / fmt::format("{}-{}mb", near ? "near" : "far", megabytes);
    const std::int64_t size = megabytes * 1'000'000;
    // Records and hook files are rebuilt on every call, since they carry the pids of this run's
    // children; transcripts are kept across calls.
    std::filesystem::remove_all(s.home / ".claude/sessions");
    std::filesystem::remove_all(s.home / ".pilloscope/hooks");
    std::filesystem::create_directories(s.home / ".claude/sessions");
    std::filesystem::create_directories(s.home / ".pilloscope/hooks");
    for (int i = 0; i < session_count; ++i) {
        const pid_t pid = children().pids[static_cast<std::size_t>(i)];
        const std::string sid = fmt::format("bench-session-{:02}", i);
        const std::string cwd = fmt::format("/home/bench/proj{}", i);
        // With i % 3 == 0 idle, 10 of the 30 sessions are idle and 20 busy.
        const Json record = {{"pid", pid},
                             {"sessionId", sid},
                             {"cwd", cwd},
                             {"startedAt", 1'797'399'962'482 + i},
                             {"procStart", proc_ticks(pid)},
                             {"kind", "interactive"},
                             {"entrypoint", "cli"},
                             {"name", ""},
                             {"status", i % 3 == 0 ? "idle" : "busy"},
                             {"statusUpdatedAt", 1'797'399'981'777}};
        test_support::write_file(s.home / fmt::format(".claude/sessions/{}.json", pid),
                                 line(record));
        test_support::write_file(s.home / fmt::format(".pilloscope/hooks/{}.json", pid),
                                 R"({"hook_event_name":"PostToolUse"})"
                                 "\n");
        const auto transcript =
            s.home / ".claude/projects" / project_folder_name(cwd) / (sid + ".jsonl");
        std::error_code error;
        // On a missing file, file_size with an error_code returns the largest uintmax_t, which
        // never equals size, so the transcript is generated; one already of the right size is
        // reused.
        if (std::filesystem::file_size(transcript, error) != static_cast<std::uintmax_t>(size)) {
            generate(transcript, size, near, sid);
        }
        s.transcripts.push_back(transcript);
    }
    ::setenv("HOME", s.home.c_str(), 1);
    return s;
}

// Rises by one per touch, so each transcript gets a modification time never used before.
std::int64_t mtime_counter = 1'700'000'000'000;

void touch_all(const Sessions& s) {
    for (const auto& t : s.transcripts) {
        const std::int64_t ms = ++mtime_counter;
        // Splits milliseconds into seconds and nanoseconds: 1,700,000,000,001 becomes
        // 1,700,000,000 s and 1,000,000 ns.
        const timespec at{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
        const timespec times[2] = {at, at};
        ::utimensat(AT_FDCWD, t.c_str(), times, 0);
    }
}

std::vector<LoopStatus> session_half(const Config& config) {
    std::vector<LoopStatus> pills;
    for (const Live& live : live_sessions(config)) {
        pills.push_back(read_session(live));
    }
    return pills;
}

enum class Change { all_new, none, one_line };

void run(benchmark::State& state, Change change, bool with_ps) {
    // range(1) of 0 asks for near titles.
    const Sessions s = prepare(state.range(0), state.range(1) == 0);
    const Config config;
    std::vector<Live> lives = live_sessions(config);
    // Every benchmark needs all 30 children found; otherwise the run is reported as an error and
    // skipped.
    if (lives.size() != session_count) {
        state.SkipWithError("not every session was found live");
        return;
    }
    (void)session_half(config); // warm the cache
    const auto before = transcript_reads();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (change == Change::all_new) {
            touch_all(s);
        } else if (change == Change::one_line) {
            // One transcript per iteration, in turn: iteration 31 (n = 30) appends to the first
            // again.
            const auto& transcript = s.transcripts[static_cast<std::size_t>(n % session_count)];
            test_support::write_file(transcript, tool_use(n), test_support::WriteMode::append);
            ++n;
        }
        state.ResumeTiming();
        // With ps the live sessions are found again each time; without, the 30 found above are
        // reused.
        if (with_ps) {
            benchmark::DoNotOptimize(session_half(config));
        } else {
            for (const Live& live : lives) {
                benchmark::DoNotOptimize(read_session(live));
            }
        }
    }
    const auto after = transcript_reads();
    const auto iterations = static_cast<double>(state.iterations());
    // Differences in transcript_reads over the loop, divided by iterations; bytes are shown in
    // decimal megabytes.
    state.counters["tails/iter"] = static_cast<double>(after.tails - before.tails) / iterations;
    state.counters["MB/iter"] = static_cast<double>(after.bytes - before.bytes) / iterations / 1e6;
}

void BM_FirstRead(benchmark::State& state) {
    run(state, Change::all_new, true);
}
void BM_Unchanged(benchmark::State& state) {
    run(state, Change::none, true);
}
void BM_OneLineAppended(benchmark::State& state) {
    run(state, Change::one_line, true);
}
// The transcript part alone, without the ps run of live_sessions.
void BM_PillsOnlyFirstRead(benchmark::State& state) {
    run(state, Change::all_new, false);
}
void BM_PillsOnlyUnchanged(benchmark::State& state) {
    run(state, Change::none, false);
}

// Arguments: transcript size in MB; 0 "near" titles, 1 "far" titles.
void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"MB", "far"});
    for (const std::int64_t mb : {10, 100, 1000}) {
        for (const std::int64_t far : {0, 1}) {
            b->Args({mb, far});
        }
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FirstRead)->Apply(sizes);
BENCHMARK(BM_Unchanged)->Apply(sizes);
BENCHMARK(BM_OneLineAppended)->Apply(sizes);
BENCHMARK(BM_PillsOnlyFirstRead)->Apply(sizes);
BENCHMARK(BM_PillsOnlyUnchanged)->Apply(sizes);

} // namespace
} // namespace pilloscope

BENCHMARK_MAIN();
