// Costs of one loop refresh: parsing a large runner log, the activity walk beside what `find`
// needs to list the same tree's times, the same question for an unchanged tree (answered from
// the cache), and reading a whole project (log, checklist, git, the cached activity).

#include "pilloscope/base/process.hpp"
#include "pilloscope/loops/loop_log.hpp"
#include "pilloscope/loops/loop_reading.hpp"
#include "pilloscope/loops/loop_walk.hpp"
#include "pilloscope/loops/loop_walk_cache.hpp"
#include "pilloscope/test_support/file_contents.hpp"
#include "pilloscope/test_support/temp_home.hpp"

#include "runner_log.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pilloscope;

constexpr std::size_t big_log_bytes = 30u << 20;
constexpr std::size_t project_log_bytes = 3u << 20;
constexpr int tree_files = 100'000;
constexpr int skipped_files = 20'000;

// `count` small files spread over 10 x 10 x 10 folders.
void make_tree(const fs::path& root, int count) {
    for (int i = 0; i < count; ++i) {
        const fs::path folder =
            root / fmt::format("d{}/e{}/f{}", i % 10, i / 10 % 10, i / 100 % 10);
        if (i < 1000) {
            fs::create_directories(folder);
        }
        test_support::write_file(folder / fmt::format("file{}.txt", i), "x");
    }
}

bool git(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder.string()});
    const auto result = run_program(args);
    return result && result->succeeded();
}

struct Fixtures {
    fs::path root;
    std::string big_log;
    fs::path project;
    fs::path tree; // the working tree that the walk must read, without the skipped folder
};

Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

double run_find() {
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        run_program({"find", fixtures().tree.string(), "-not", "-type", "d", "-printf", "%T@\n"});
    if (!result || !result->succeeded()) {
        std::fprintf(stderr, "find failed: %s\n",
                     result ? result->err.c_str() : result.error().c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void set_up(const fs::path& root) {
    Fixtures& f = fixtures();
    f.root = root;
    f.big_log = make_log(big_log_bytes, "abc1234");

    f.project = f.root / "project";
    f.tree = f.project / "src";
    fs::create_directories(f.project / ".loop");
    const fs::path upstream = f.root / "upstream.git";
    test_support::write_file(f.project / "PROGRESS.md", "- [x] plan\n- [ ] build\n- [ ] ship\n");
    if (!git(f.root, {"init", "-q", "--bare", upstream.string()}) ||
        !git(f.project, {"init", "-q", "-b", "main"}) || !git(f.project, {"add", "PROGRESS.md"}) ||
        !git(f.project, {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid",
                         "commit", "-q", "-m", "start"}) ||
        !git(f.project, {"remote", "add", "origin", upstream.string()}) ||
        !git(f.project, {"push", "-q", "-u", "origin", "main"})) {
        std::fprintf(stderr, "git set-up failed\n");
        std::exit(1);
    }
    const auto head = run_program({"git", "-C", f.project.string(), "rev-parse", "HEAD"});
    test_support::write_file(f.project / ".loop" / "nohup.out",
                             make_log(project_log_bytes, head ? head->out.substr(0, 40) : "abc"));
    test_support::write_file(f.project / ".loop" / "summary.md", "NEXT: ship it\nNOTES: none\n");
    make_tree(f.tree, tree_files);
    make_tree(f.project / "node_modules", skipped_files);
    // The skipped folder holds the newest file; a walk that enters it would report it.
    const fs::path newest = f.project / "node_modules" / "d0/e0/f0/file0.txt";
    const timespec future[2] = {{4'000'000'000, 0}, {4'000'000'000, 0}};
    ::utimensat(AT_FDCWD, newest.c_str(), future, 0);
    const auto latest = latest_activity(f.project);
    if (!latest || *latest >= std::chrono::system_clock::from_time_t(4'000'000'000)) {
        std::fprintf(stderr, "the walk entered node_modules\n");
        std::exit(1);
    }
    (void)run_find(); // warm the cache for find as the walk warmed it
}

void BM_parse_nohup(benchmark::State& state) {
    const std::string& log = fixtures().big_log;
    const LocalDateTime now = make_local(2024, 3, 2, 6, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_nohup(log, now));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    state.counters["log_MB"] = static_cast<double>(log.size()) / (1 << 20);
}
BENCHMARK(BM_parse_nohup)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs find after each timed iteration, so both see the same machine load, and reports the
// body's wall time as a ratio to find's.
template <typename F> void against_find(benchmark::State& state, F&& body) {
    double body_seconds = 0;
    double find_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        body_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        find_seconds += run_find();
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["find_ms"] = find_seconds / n * 1000;
    state.counters["ratio_to_find"] = body_seconds / find_seconds;
}

void BM_latest_activity(benchmark::State& state) {
    against_find(state, [] { benchmark::DoNotOptimize(walk_latest_activity(fixtures().project)); });
}
BENCHMARK(BM_latest_activity)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same tree again, unchanged since the cache behind latest_activity last walked it.
void BM_latest_activity_unchanged(benchmark::State& state) {
    (void)latest_activity(fixtures().project);
    for (auto _ : state) {
        benchmark::DoNotOptimize(latest_activity(fixtures().project));
    }
}
BENCHMARK(BM_latest_activity_unchanged)->Unit(benchmark::kMicrosecond);

void BM_read_loop(benchmark::State& state) {
    against_find(state, [] { benchmark::DoNotOptimize(read_loop(fixtures().project, 15)); });
}
// A fixed count: with the loop files and the walk remembered a read takes microseconds, and the
// find after each would otherwise run for minutes.
BENCHMARK(BM_read_loop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// find alone, for reference.
void BM_find(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_find());
    }
}
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const pilloscope::test_support::TempFolder folder("loop-bench");
    set_up(folder.path());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
