// What a refresh of loops costs once their files are remembered: 20 loops with 3 MB and with
// 30 MB logs, unchanged (CPU per refresh of all 20, side by side in one run), and the bytes read
// per refresh of one loop whose last line is a progress bar that grows, and of the same log
// unchanged with its modification time a day ahead. Bytes are the process's own reads
// (/proc/self/io rchar), so any build can be measured.

#include "pilloscope/loops/loop_file_memory.hpp"
#include "pilloscope/loops/loop_reading.hpp"
#include "pilloscope/loops/unpushed_cache.hpp"
#include "pilloscope/test_support/file_contents.hpp"
#include "pilloscope/test_support/temp_home.hpp"

#include "runner_log.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pilloscope;
using namespace std::chrono_literals;

constexpr int loops = 20;
constexpr auto margin = 20ms;

std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

const test_support::TempFolder& root() {
    static const test_support::TempFolder folder("loop-memory-bench");
    return folder;
}

// Folders of `count` loops whose logs are one file of `megabytes` (hard links: the memory knows
// a folder by its text, and disk space is spared).
std::vector<fs::path> loop_folders(int megabytes, int count) {
    static std::map<int, std::vector<fs::path>> made;
    auto& folders = made[megabytes];
    if (!folders.empty()) {
        return folders;
    }
    const fs::path log = root().path() / fmt::format("log-{}.out", megabytes);
    test_support::write_file(log, make_log(static_cast<std::size_t>(megabytes) << 20, "abc1234"));
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root().path() / fmt::format("{}mb-{}", megabytes, i);
        fs::create_directories(folder / ".loop");
        fs::create_hard_link(log, folder / ".loop/nohup.out");
        test_support::write_file(folder / "PROGRESS.md", "- [x] one\n- [ ] two\n");
        folders.push_back(folder);
    }
    return folders;
}

// Reads every folder until the memories hold them settled.
void warm(const std::vector<fs::path>& folders) {
    set_loop_files_settle_margin(margin);
    set_unpushed_settle_margin(margin);
    for (int round = 0; round < 3; ++round) {
        for (const auto& folder : folders) {
            benchmark::DoNotOptimize(read_loop(folder, 15));
        }
        std::this_thread::sleep_for(margin * 2);
    }
}

void BM_warm_refresh(benchmark::State& state) {
    const auto folders = loop_folders(static_cast<int>(state.range(0)), loops);
    warm(folders);
    std::size_t steps = 0;
    const std::uint64_t before = bytes_read();
    for (auto _ : state) {
        for (const auto& folder : folders) {
            const LoopStatus status = read_loop(folder, 15);
            steps = status.steps.size();
            benchmark::DoNotOptimize(status);
        }
    }
    state.counters["steps_per_loop"] = static_cast<double>(steps);
    state.counters["bytes_per_refresh"] =
        static_cast<double>(bytes_read() - before) / static_cast<double>(state.iterations());
}
// CPU time per refresh of all 20 loops.
BENCHMARK(BM_warm_refresh)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);

// Reads the warmed loop once an iteration, each time after `growth` was appended to its log
// (outside the timing), and counts the bytes the readings read.
void read_while_growing(benchmark::State& state, const fs::path& folder, const fs::path& log,
                        const std::string& growth) {
    warm({folder});
    std::uint64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test_support::write_file(log, growth, test_support::WriteMode::append);
        const std::uint64_t before = bytes_read();
        state.ResumeTiming();
        benchmark::DoNotOptimize(read_loop(folder, 15));
        read += bytes_read() - before;
    }
    state.counters["bytes_per_refresh"] =
        static_cast<double>(read) / static_cast<double>(state.iterations());
}

// A progress bar written with "\r" and no line end, 1.6 MB long, growing by 44 bytes a refresh,
// after a run of a few steps (8 kB): the run's complete lines are checked again at each growth.
void BM_growing_progress_bar(benchmark::State& state) {
    const fs::path folder = root().path() / "bar";
    fs::create_directories(folder / ".loop");
    std::string bar = make_log(8 << 10, "abc1234");
    while (bar.size() < (8u << 10) + 1'600'000) {
        bar += "\r[#########           ] 45% 1234/2741 files";
    }
    const fs::path log = folder / ".loop/nohup.out";
    test_support::write_file(log, bar);
    read_while_growing(state, folder, log, "\r[##########          ] 50% 1370/2741 files");
}
BENCHMARK(BM_growing_progress_bar)->Unit(benchmark::kMicrosecond)->Iterations(50);

// One loop whose 3 or 30 MB log grows by a line a refresh: over whole_check_bound reading on
// checks again only the lines the run took, so the bytes read follow the run's steps.
void BM_growing_log(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const fs::path folder = root().path() / fmt::format("growing-{}", megabytes);
    fs::create_directories(folder / ".loop");
    const fs::path log = folder / ".loop/nohup.out";
    test_support::write_file(log, make_log(static_cast<std::size_t>(megabytes) << 20, "abc1234"));
    read_while_growing(state, folder, log, "    the assistant explains one more change\n");
}
BENCHMARK(BM_growing_log)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same log, unchanged, with its modification time a day ahead.
void BM_future_mtime(benchmark::State& state) {
    const fs::path folder = root().path() / "bar";
    const fs::path log = folder / ".loop/nohup.out";
    const auto ahead = fs::last_write_time(log) + std::chrono::hours(24);
    fs::last_write_time(log, ahead);
    warm({folder});
    const std::uint64_t before = bytes_read();
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_loop(folder, 15));
    }
    state.counters["bytes_per_refresh"] =
        static_cast<double>(bytes_read() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_future_mtime)->Unit(benchmark::kMicrosecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
