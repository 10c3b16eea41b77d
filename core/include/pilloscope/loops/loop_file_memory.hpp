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

// For tests, fuzzers and benchmarks: the memory-free reference, read afresh; none when the log
// is missing or not a regular file.
[[nodiscard]] std::optional<LoopFiles> read_loop_files(const std::filesystem::path& folder);

// The same answer (null for none), kept per folder text: what read_loop_files gives for the files
// as they are when the call looks at them. A file is not read again while its facts (device,
// inode, birth time where the file system keeps one, mode, size, modification and change time)
// are what they were when it was read, and were settled then: the look after the reading agreed
// with the look before it, and the file had not changed within the settle margin. A log of the
// same file that only grew, or that was not settled, is read on from its last complete line once
// what the answer rests on is checked to be unchanged: while the run (from its last Started on)
// is at most whole_check_bound (log_resume.hpp) or the log has no run-start marker, every byte of
// it; over the bound only the lines the run took (each with the line end before it), the log's
// first bytes and the last bytes before the old end, so an edit in place of any other line, made
// while the log also grows, is seen only at the next whole reading. An unfinished last line
// longer than 64 kB is checked at its last bytes only (a progress bar: no line of the run can
// begin inside it). Any other change, a kept size included, reads the log whole. A folder not asked
// for within forget_idle_after (idle_forgetting.hpp) is forgotten. Safe to call from several
// threads.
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
    std::uint64_t bytes = 0;  // bytes read from the three files
    std::size_t folders = 0;  // folders remembered now
};
[[nodiscard]] LoopFileCounters loop_file_counters();
// Forgets the folders not asked for within `idle`, as remembered_loop_files does itself after
// forget_idle_after.
void forget_idle_loop_files(std::chrono::steady_clock::duration idle);
// How much older than the moment of looking a file's times must be before its facts are
// trusted; default_settle_margin (folder_memory.hpp, as for the unpushed counts) unless a test
// sets it.
void set_loop_files_settle_margin(std::chrono::nanoseconds margin);
// Called after the log is looked at and before it is read, for a test that changes it in
// between; none (the default) unsets it.
void set_loop_files_read_hook(std::function<void()> hook);

} // namespace pilloscope
