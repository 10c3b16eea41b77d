// read_all over a generated home: 20 watched loops (3 MB logs, 10,000-file trees, git
// repositories with upstreams) and 10 live sessions (real processes, 50 MB transcripts).
//
//   taskset -c 0,1 build/bench/status_list_bench
//
// (or just the warm read, as measured for the unpushed counts' memory:
//   taskset -c 0,1 build/bench/status_list_bench --benchmark_filter='BM_read_all_warm|unpushed')
//
// The home is generated once under $PILLOSCOPE_BENCH_HOME (default /tmp/pilloscope-bench-home)
// and reused; logs, session records and processes are made afresh on every run. Before the
// warm benchmark, two cold calls each run in a fresh process (empty start-count and transcript
// caches): one after dropping the kernel's page cache (needs root), one without.
// Per call it reports the processes started (counted at posix_spawnp), the CPU time of the
// programs it waited for, and the bytes read (rchar and read_bytes of /proc/self/io); the
// BM_*_one_loop and BM_sessions_warm parts show what dominates. A warm call starts no program:
// the unpushed counts and the loop files come from memory while nothing changed, and the
// sessions' processes from /proc. BM_read_all_one_log_grown shows a log that grew by a line.
// BM_read_all_loops_committed shows a refresh after every loop made a commit.
// BM_read_all_large_log_just_written shows the call after one that found a large log just
// written.

#include "pilloscope/config/config.hpp"
#include "pilloscope/list/dismissals.hpp"
#include "pilloscope/list/status_list.hpp"
#include "pilloscope/loops/loop_file_memory.hpp"
#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_reading.hpp"
#include "pilloscope/loops/loop_walk_cache.hpp"
#include "pilloscope/loops/unpushed_cache.hpp"
#include "pilloscope/sessions/session_status.hpp"
#include "pilloscope/test_support/file_contents.hpp"
#include "pilloscope/test_support/temp_home.hpp"

#include "../core/tests/status_list_world.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

// Every program the core runs goes through posix_spawnp; this definition in the executable
// takes its place, counts the call and hands it on to the C library's.
std::atomic<long long> spawned{0};

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attributes, char* const argv[],
                            char* const envp[]) {
    using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                          const posix_spawnattr_t*, char* const[], char* const[]);
    static const auto next = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawnp"));
    spawned.fetch_add(1);
    return next(pid, file, actions, attributes, argv, envp);
}

namespace pilloscope {
namespace {

using namespace std::chrono_literals;
using world::Clock;

constexpr int loop_count = 20;
constexpr int session_count = 10;
constexpr std::size_t log_bytes = 3'000'000;
constexpr int tree_files = 10'000;
constexpr std::size_t transcript_bytes = 50'000'000;

std::filesystem::path bench_home() {
    const char* set = std::getenv("PILLOSCOPE_BENCH_HOME");
    return set != nullptr ? set : "/tmp/pilloscope-bench-home";
}

std::filesystem::path loop_folder(int i) {
    return bench_home() / "Dev" / fmt::format("loop{:02}", i);
}

// Session i works in loop i's folder.
world::SessionRecord bench_session(int i) {
    world::SessionRecord r;
    r.session_id = fmt::format("5e55{:04}-0000-0000-0000-000000000000", i);
    r.cwd = loop_folder(i).string();
    return r;
}

// 100 folders of 100 small files, and a dependency folder the walk must skip.
void write_tree(const std::filesystem::path& folder) {
    const std::string body(120, 'x');
    for (int i = 0; i < tree_files; ++i) {
        test_support::write_file(folder / "src" / fmt::format("m{:02}", i / 100) /
                                     fmt::format("f{:03}.txt", i % 100),
                                 body);
    }
    for (int i = 0; i < 500; ++i) {
        test_support::write_file(folder / "node_modules" / "dep" / fmt::format("f{}.js", i), body);
    }
    test_support::write_file(folder / "PROGRESS.md", [] {
        std::string text = "# Plan\n\n";
        for (int i = 0; i < 40; ++i) {
            text += fmt::format("- [{}] task number {}\n", i < 25 ? 'x' : ' ', i);
        }
        return text;
    }());
}

// Many earlier runs full of the assistant's output, then the current run: steps every ten
// minutes for three hours, the last one still going.
std::string make_log(Clock::time_point now, const std::string& head,
                     std::size_t bytes = log_bytes) {
    std::string log;
    log.reserve(bytes + 10'000);
    const std::string output = "    the assistant explains what it changed in this file and why, "
                               "at some length\n";
    int run = 0;
    while (log.size() < bytes) {
        log += fmt::format("[20:00:00] ## Night loop started: until 06:00, at most 40 steps\n");
        for (int step = 1; step <= 20 && log.size() < bytes; ++step) {
            log += fmt::format("[{:02}:{:02}:00] Step {}: starting (HEAD {})\n", 20 + step / 10,
                               step % 10 * 6, step, head);
            for (int line = 0; line < 30; ++line) {
                log += output;
            }
            log += fmt::format("[{:02}:{:02}:30] Step {}: exit 0, 1 commits, status DONE\n",
                               20 + step / 10, step % 10 * 6, step);
        }
        log += "[22:00:00] ## Night loop finished\n";
        ++run;
    }
    log += world::stamp(now - 180min) + "## Night loop started: until 06:00, at most 40 steps\n";
    for (int step = 1; step <= 18; ++step) {
        const auto start = now - 180min + (step - 1) * 10min;
        log += world::stamp(start) + fmt::format("Step {}: starting (HEAD {})\n", step, head);
        for (int line = 0; line < 20; ++line) {
            log += output;
        }
        if (step < 18) {
            log += world::stamp(start + 9min) +
                   fmt::format("Step {}: exit 0, 1 commits, status ok\n", step);
        }
    }
    return log;
}

// Attachment and request lines of tens of kilobytes, with a prompt and a tool call every few
// hundred kilobytes, as a long session leaves them.
// A session whose index is even also logs "last-prompt" lines; an odd one does not, so its
// tail holds neither title nor prompt and a changed transcript is read 4 MB deep.
void write_transcript(const std::filesystem::path& path, const std::string& session_id,
                      bool prompts) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string attachment = R"({"type":"attachment","attachment":{"content":")" +
                                   std::string(40'000, 'a') + R"("},"sessionId":")" + session_id +
                                   "\"}\n";
    out << R"({"type":"ai-title","aiTitle":"Refactor the billing module","sessionId":")"
        << session_id << "\"}\n";
    std::size_t written = 0;
    int turn = 0;
    while (written < transcript_bytes) {
        for (int i = 0; i < 5; ++i) {
            out << attachment;
            written += attachment.size();
        }
        const std::string turn_lines =
            fmt::format(R"({{"type":"user","message":{{"role":"user","content":"step {}"}}}})"
                        "\n"
                        R"({{"type":"assistant","message":{{"role":"assistant","content":[{{)"
                        R"("type":"tool_use","id":"t{}","name":"Bash","input":{{"command":)"
                        R"("make test","description":"Run the tests"}}}}]}}}})"
                        "\n",
                        turn, turn);
        out << turn_lines;
        written += turn_lines.size();
        if (prompts) {
            const std::string prompt =
                fmt::format(R"({{"type":"last-prompt","lastPrompt":"step {}","sessionId":"{}"}})"
                            "\n",
                            turn, session_id);
            out << prompt;
            written += prompt.size();
        }
        ++turn;
    }
}

void generate_once() {
    const auto marker = bench_home() / "generated";
    if (std::filesystem::exists(marker)) {
        return;
    }
    std::fprintf(stderr, "generating %s (once) ...\n", bench_home().c_str());
    std::filesystem::remove_all(bench_home());
    for (int i = 0; i < loop_count; ++i) {
        write_tree(loop_folder(i));
        (void)world::make_repository(
            loop_folder(i), bench_home() / "upstream" / fmt::format("loop{:02}.git", i), i % 4);
    }
    for (int i = 0; i < 30; ++i) {
        test_support::write_file(bench_home() / "Dev" / fmt::format("other{:02}", i) / "notes.md",
                                 "x\n");
    }
    for (int i = 0; i < session_count; ++i) {
        const world::SessionRecord r = bench_session(i);
        write_transcript(world::transcript_file(bench_home(), r), r.session_id, i % 2 == 0);
    }
    test_support::write_file(marker, "");
}

std::string head_commit(const std::filesystem::path& folder) {
    const auto r =
        run_program({"git", "-C", folder.string(), "rev-list", "--max-parents=0", "HEAD"});
    return r && r->succeeded() ? std::string(trim(r->out)) : std::string("0000000");
}

// Logs, summaries, session records and their processes: made on every run.
std::vector<world::ChildProcess> refresh(Clock::time_point now) {
    for (int i = 0; i < loop_count; ++i) {
        const auto folder = loop_folder(i);
        test_support::write_file(folder / ".loop" / "nohup.out",
                                 make_log(now, head_commit(folder)));
        test_support::write_file(folder / ".loop" / "summary.md",
                                 std::string(30'000, '#') + "\nSTATUS: working\nNEXT: billing\n");
    }
    std::filesystem::remove_all(bench_home() / ".claude" / "sessions");
    std::vector<world::ChildProcess> children;
    const char* statuses[] = {"busy", "idle", "waiting"};
    for (int i = 0; i < session_count; ++i) {
        children.emplace_back(3600);
        world::SessionRecord r = bench_session(i);
        r.pid = children.back().pid();
        r.status = statuses[i % 3];
        r.status_updated_at = world::millis(now - std::chrono::minutes(i));
        r.started_at = world::millis(now - 2h + std::chrono::minutes(i));
        world::write_session(bench_home(), r);
    }
    return children;
}

Config bench_config() {
    Config config = default_config();
    config.scan = {"~/Dev"};
    for (int i = 0; i < loop_count; i += 4) {
        config.projects.push_back(loop_folder(i).string());
    }
    return config;
}

struct Usage {
    double wall_ms = 0;
    double self_cpu_ms = 0;
    double child_cpu_ms = 0;
    long long processes = 0;
    long long rchar = 0;
    long long read_bytes = 0;
    std::size_t pills = 0;
};

long long io_field(std::string_view name) {
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        if (key.substr(0, key.size() - 1) == name) {
            return value;
        }
    }
    return -1;
}

double cpu_ms(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One call of `call`, which returns the number of pills it made.
template <class Call> Usage measure(Call&& call) {
    Usage u;
    const double self0 = cpu_ms(RUSAGE_SELF);
    const double child0 = cpu_ms(RUSAGE_CHILDREN);
    const long long spawned0 = spawned.load();
    const long long rchar0 = io_field("rchar");
    const long long bytes0 = io_field("read_bytes");
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t pills = call();
    const auto t1 = std::chrono::steady_clock::now();
    u.read_bytes = io_field("read_bytes") - bytes0;
    u.rchar = io_field("rchar") - rchar0;
    u.processes = spawned.load() - spawned0;
    u.child_cpu_ms = cpu_ms(RUSAGE_CHILDREN) - child0;
    u.self_cpu_ms = cpu_ms(RUSAGE_SELF) - self0;
    u.wall_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    u.pills = pills;
    return u;
}

// One refresh; the number of pills it made.
std::size_t refresh_pills(const Config& config) {
    const auto statuses = read_all(config);
    benchmark::DoNotOptimize(statuses);
    return statuses.size();
}

Usage measure_once(const Config& config) {
    return measure([&] { return refresh_pills(config); });
}

// The programs started and the bytes read, per call, as counters of the run.
void count_per_call(benchmark::State& state, const Usage& total) {
    state.counters["processes"] = benchmark::Counter(static_cast<double>(total.processes),
                                                     benchmark::Counter::kAvgIterations);
    state.counters["rchar"] =
        benchmark::Counter(static_cast<double>(total.rchar), benchmark::Counter::kAvgIterations);
}

void print_usage(const char* label, const Usage& u) {
    std::printf("%-34s wall %8.1f ms  cpu %7.1f ms (+children %6.1f ms)  processes %3lld  "
                "rchar %10lld  read_bytes %10lld  pills %zu\n",
                label, u.wall_ms, u.self_cpu_ms, u.child_cpu_ms, u.processes, u.rchar, u.read_bytes,
                u.pills);
}

// One read_all in a fresh copy of this program, so every cache starts empty.
void cold_call(const char* self, bool drop_caches) {
    const char* label = "cold (fresh process)";
    if (drop_caches) {
        ::sync();
        std::ofstream drop("/proc/sys/vm/drop_caches");
        drop << "3\n";
        drop.flush();
        if (!drop) {
            std::printf("cold (page cache dropped): not possible here (needs root)\n");
            return;
        }
        label = "cold (fresh process, caches dropped)";
    }
    const auto r = run_program({self, "--one-call", label});
    std::fputs(r ? r->out.c_str() : r.error().c_str(), stdout);
}

// Warm calls of `call` (after two that fill the memories), with their usage per call.
template <class Call> void warm_calls(benchmark::State& state, Call&& call) {
    (void)call();
    (void)call();
    Usage total;
    for (auto _ : state) {
        const Usage u = measure(call);
        total.processes += u.processes;
        total.rchar += u.rchar;
        total.read_bytes += u.read_bytes;
        total.child_cpu_ms += u.child_cpu_ms;
        total.pills = u.pills;
    }
    const auto per_call = [&](double v) {
        return benchmark::Counter(v, benchmark::Counter::kAvgIterations);
    };
    state.counters["processes"] = per_call(static_cast<double>(total.processes));
    state.counters["rchar"] = per_call(static_cast<double>(total.rchar));
    state.counters["read_bytes"] = per_call(static_cast<double>(total.read_bytes));
    state.counters["child_cpu_ms"] = per_call(total.child_cpu_ms);
    state.counters["pills"] = static_cast<double>(total.pills);
}

void BM_read_all_warm(benchmark::State& state) {
    const Config config = bench_config();
    // The first call fills the start-count and transcript caches; the unpushed counts' memory
    // takes a second to confirm each repository's layout.
    warm_calls(state, [&] { return refresh_pills(config); });
}
BENCHMARK(BM_read_all_warm)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// As the warm call, with every other loop dismissed for its current run, and the tray's list of
// what is dismissed taken after each refresh as the tray takes it: a dismissed loop's log is not
// read again while it is unchanged.
void BM_read_all_dismissed(benchmark::State& state) {
    const Config config = bench_config();
    std::filesystem::create_directories(bench_home() / ".pilloscope");
    for (int i = 0; i < loop_count; i += 2) {
        if (!dismiss(loop_folder(i).string())) {
            state.SkipWithError("the dismissal could not be written");
            return;
        }
    }
    warm_calls(state, [&] {
        const std::size_t pills = refresh_pills(config);
        benchmark::DoNotOptimize(dismissed_now(config));
        return pills;
    });
    (void)restore_dismissed();
}
BENCHMARK(BM_read_all_dismissed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A finished run of 60 steps, as each per-run clone below holds.
std::string finished_run_log() {
    std::string log = "[20:00:00] ## Night loop started: until 06:00, at most 60 steps\n";
    for (int step = 1; step <= 60; ++step) {
        const int minute = step * 5;
        log += fmt::format("[{:02}:{:02}:00] Step {}: starting (HEAD abc1234)\n", 20 + minute / 60,
                           minute % 60, step);
        log += "    the assistant explains what it changed in this file and why\n";
        log += fmt::format("[{:02}:{:02}:30] Step {}: exit 0, 1 commits, status ok\n",
                           20 + minute / 60, minute % 60, step);
    }
    return log + "[01:00:00] ## Night loop finished\n";
}

// The heap in use, in bytes.
double heap_in_use() {
    return static_cast<double>(::mallinfo2().uordblks);
}

// 1,000 folders (per-run clones, say) read once each and then removed: the heap they leave held,
// and what is left of it once the memories have forgotten them (after forget_idle_after).
void BM_folders_came_and_went(benchmark::State& state) {
    constexpr int folders = 1'000;
    const auto root = bench_home() / "clones";
    const std::string log = finished_run_log();
    double held = 0;
    double forgotten = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < folders; ++i) {
            test_support::write_file(root / fmt::format("clone{:04}", i) / ".loop" / "nohup.out",
                                     log);
        }
        const double before = heap_in_use();
        state.ResumeTiming();
        for (int i = 0; i < folders; ++i) {
            benchmark::DoNotOptimize(read_loop(root / fmt::format("clone{:04}", i), 15));
        }
        state.PauseTiming();
        std::filesystem::remove_all(root);
        held = heap_in_use() - before;
        forget_idle_loop_files(0s);
        forget_idle_unpushed(0s);
        forget_idle_activity(0s);
        forgotten = heap_in_use() - before;
        state.ResumeTiming();
    }
    state.counters["held_MB"] = held / 1e6;
    state.counters["held_after_forgetting_MB"] = forgotten / 1e6;
}
BENCHMARK(BM_folders_came_and_went)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// As above, but the busy sessions' transcripts grow by one line before every call, as they do
// while the assistant works, so their tails are read again.
void BM_read_all_active_sessions(benchmark::State& state) {
    const Config config = bench_config();
    (void)read_all(config);
    Usage total;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < session_count; i += 3) {
            test_support::write_file(world::transcript_file(bench_home(), bench_session(i)),
                                     R"({"type":"system","subtype":"turn_duration"})"
                                     "\n",
                                     test_support::WriteMode::append);
        }
        state.ResumeTiming();
        const Usage u = measure_once(config);
        total.rchar += u.rchar;
        total.processes += u.processes;
    }
    count_per_call(state, total);
}
BENCHMARK(BM_read_all_active_sessions)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// As the warm call, but one loop's log grows by one line before every call, as a running loop's
// does: the difference to the warm call is that loop's part.
void BM_read_all_one_log_grown(benchmark::State& state) {
    const Config config = bench_config();
    (void)read_all(config);
    (void)read_all(config);
    const auto log = loop_folder(1) / ".loop" / "nohup.out";
    Usage total;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::write_file(log, "    the assistant explains one more thing\n",
                                 test_support::WriteMode::append);
        state.ResumeTiming();
        const Usage u = measure_once(config);
        total.rchar += u.rchar;
        total.processes += u.processes;
    }
    count_per_call(state, total);
}
BENCHMARK(BM_read_all_one_log_grown)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// As the warm call, with one more project whose 50 MB log got a line just before the call
// before (as in a burst of output), so that this call comes within the settle margin of that
// write, as the first refresh after a burst does: what it reads, and how many logs it reads whole.
void BM_read_all_large_log_just_written(benchmark::State& state) {
    const auto folder = bench_home() / "large";
    if (!std::filesystem::exists(folder / ".git")) {
        test_support::write_file(folder / "PROGRESS.md", "- [ ] the large log\n");
        (void)world::make_repository(folder, bench_home() / "upstream" / "large.git", 0);
    }
    const auto log = folder / ".loop" / "nohup.out";
    test_support::write_file(log,
                             make_log(world::whole_second_now(), head_commit(folder), 50'000'000));
    Config config = bench_config();
    config.projects.push_back(folder.string());
    (void)read_all(config);
    (void)read_all(config);
    Usage total;
    std::uint64_t whole_reads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::write_file(log, "    the assistant explains one more thing\n",
                                 test_support::WriteMode::append);
        (void)read_all(config);
        const std::uint64_t read_before = loop_file_counters().read;
        state.ResumeTiming();
        const Usage u = measure_once(config);
        total.rchar += u.rchar;
        total.processes += u.processes;
        whole_reads += loop_file_counters().read - read_before;
    }
    count_per_call(state, total);
    state.counters["whole_reads"] =
        benchmark::Counter(static_cast<double>(whole_reads), benchmark::Counter::kAvgIterations);
    std::filesystem::remove(log);
}
BENCHMARK(BM_read_all_large_log_just_written)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The parts, to show what dominates a warm call.
void BM_project_paths(benchmark::State& state) {
    const Config config = bench_config();
    for (auto _ : state) {
        benchmark::DoNotOptimize(project_paths(config));
    }
}
BENCHMARK(BM_project_paths)->Unit(benchmark::kMillisecond);

void BM_latest_activity_one_loop(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(latest_activity(loop_folder(1)));
    }
}
BENCHMARK(BM_latest_activity_one_loop)->Unit(benchmark::kMillisecond);

void BM_unpushed_one_loop(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(unpushed(loop_folder(1)));
    }
}
BENCHMARK(BM_unpushed_one_loop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_read_loop_one(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_loop(loop_folder(1), 15));
    }
}
BENCHMARK(BM_read_loop_one)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sessions_warm(benchmark::State& state) {
    const Config config = bench_config();
    for (const Live& live : shown_sessions(config)) {
        benchmark::DoNotOptimize(read_session(live));
    }
    for (auto _ : state) {
        for (const Live& live : shown_sessions(config)) {
            benchmark::DoNotOptimize(read_session(live));
        }
    }
}
BENCHMARK(BM_sessions_warm)->Unit(benchmark::kMillisecond)->UseRealTime();

// Last, since the refs it moves are recounted until they settle (3 s): every loop's branch moves
// before each call (to a child commit and back, as a commit or a reset moves it), so each count
// is made again: one git start per loop.
void BM_read_all_loops_committed(benchmark::State& state) {
    const Config config = bench_config();
    const auto git_line = [](const std::filesystem::path& folder, std::vector<std::string> args) {
        args.insert(args.begin(), {"git", "-C", folder.string()});
        const auto r = run_program(args);
        return r && r->succeeded() ? std::string(trim(r->out)) : std::string();
    };
    std::vector<std::string> heads;
    std::vector<std::string> children;
    for (int i = 0; i < loop_count; ++i) {
        const auto folder = loop_folder(i);
        heads.push_back(git_line(folder, {"rev-parse", "HEAD"}));
        children.push_back(
            git_line(folder, {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid",
                              "commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "bench"}));
        if (heads.back().empty() || children.back().empty()) {
            state.SkipWithError("git could not make a commit to move to");
            return;
        }
    }
    (void)read_all(config);
    Usage total;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int i = 0; i < loop_count; ++i) {
            (void)git_line(loop_folder(i),
                           {"update-ref", "HEAD", round % 2 == 1 ? children[i] : heads[i]});
        }
        state.ResumeTiming();
        const Usage u = measure_once(config);
        total.processes += u.processes;
        total.child_cpu_ms += u.child_cpu_ms;
    }
    for (int i = 0; i < loop_count; ++i) {
        (void)git_line(loop_folder(i), {"update-ref", "HEAD", heads[i]});
    }
    state.counters["processes"] = benchmark::Counter(static_cast<double>(total.processes),
                                                     benchmark::Counter::kAvgIterations);
    state.counters["child_cpu_ms"] =
        benchmark::Counter(total.child_cpu_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_read_all_loops_committed)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
} // namespace pilloscope

int main(int argc, char** argv) {
    using namespace pilloscope;
    const test_support::HomeOverride home(bench_home());
    const test_support::EnvOverride zone("TZ", "UTC");
    ::tzset();
    if (argc == 3 && std::string_view(argv[1]) == "--one-call") {
        print_usage(argv[2], measure_once(bench_config()));
        return 0;
    }
    const auto now = world::whole_second_now();
    generate_once();
    const auto children = refresh(now);
    std::printf("home %s: %d loops, %d sessions\n", bench_home().c_str(), loop_count,
                session_count);
    cold_call(argv[0], true);
    cold_call(argv[0], false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
