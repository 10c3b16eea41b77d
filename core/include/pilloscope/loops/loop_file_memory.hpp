#pragma once
// What the loop reading takes from a project's loop files (.loop/nohup.out, .loop/summary.md,
// PROGRESS.md), and the memory that spares reading them again while stat shows them unchanged.

#include "pilloscope/loops/loop_files.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pilloscope {

struct LoopFiles {
    RunScan run;          // of the whole log, decoded leniently
    std::string run_key;  // run_key of the same text
    SummaryBlock summary; // of the summary's last 16,000 bytes
    ProgressTally tally;  // of PROGRESS.md when it is valid UTF-8
    bool operator==(const LoopFiles&) const = default;
};

// Read afresh; none when the log is missing or not a regular file.
[[nodiscard]] std::optional<LoopFiles> read_loop_files(const std::filesystem::path& folder);

// The same answer (null for none), kept per folder text. A file whose stat facts (device,
// inode, mode, size, modification and change time) are what they were when it was last read,
// and were older than the settle margin then, is not read again. A log that only grew or kept
// its size (the same file, with its first bytes, the bytes before its old end and the lines its
// run rests on unchanged) is read from its last complete line on. A folder not asked for within
// ten minutes is forgotten. Safe to call from several threads.
[[nodiscard]] std::shared_ptr<const LoopFiles>
remembered_loop_files(const std::filesystem::path& folder);

// current_run_key, byte for byte, taken from the memory above: an unchanged log is not read again.
[[nodiscard]] std::string remembered_run_key(const std::filesystem::path& folder);

// What the memory has done, for tests and benchmarks: files of the three kinds, and the folders
// it holds.
struct LoopFileCounters {
    std::uint64_t reused = 0; // not read at all
    std::uint64_t grown = 0;  // logs read on from where the last reading stopped (or found as
                              // they were there)
    std::uint64_t read = 0;   // read whole
    std::size_t folders = 0;  // folders remembered now
};
[[nodiscard]] LoopFileCounters loop_file_counters();
// Forgets the folders not asked for within `idle`, as remembered_loop_files does itself for
// those not asked for in ten minutes.
void forget_idle_loop_files(std::chrono::steady_clock::duration idle);
// How much older than the moment of looking a file's times must be before its facts are
// trusted; 3 seconds (as for the unpushed counts) unless a test sets it.
void set_loop_files_settle_margin(std::chrono::nanoseconds margin);
// Called after the log is looked at and before it is read, for a test that changes it in
// between; none (the default) unsets it.
void set_loop_files_read_hook(std::function<void()> hook);

} // namespace pilloscope
