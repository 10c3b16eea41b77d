#pragma once
// Reading the runner's log on from where the last reading stopped, as a pure function of the
// bytes and of what that reading left: no file, clock or map is looked at here.
//
// The answer (the run and its key) rests on the lines from the run's last Started on, on the line
// end just before it, and, without a Started, on every line. A reading leaves a digest of those
// bytes up to the end of its last complete line, and keeps its unfinished last line (whole when
// short; of a longer one its last bytes, when no line of the run can begin or hide in it).
//
// Reading on checks again what the answer rests on before it goes on. While those bytes are at
// most whole_check_bound, or the log has no run-start marker (its key is then its byte count),
// they are all read again and compared: any byte before the old end edited in place, also to the
// same length, makes the log read whole. Over the bound only the lines the run took (each with
// the line end before it), the log's first bytes and the last bytes before the old end are read
// again and compared by digest: an edit in place of a line that gave nothing to the answer, made
// while the log also grows, is seen only at the next whole reading.

#include "pilloscope/loops/run_scan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// Up to this many bytes under the run are checked whole at each growth: reading them again costs
// about as much CPU as the few hundred small reads that checking only the run's lines would take,
// and it sees every edit. Above it the whole-run read grows with the run, the checked lines with
// its steps only.
inline constexpr std::uint64_t whole_check_bound = 256 * 1024;

// Bytes of a log whose digest is kept.
struct CheckedSpan {
    std::uint64_t from = 0;
    std::uint64_t size = 0;
    std::uint64_t digest = 0;
    bool operator==(const CheckedSpan&) const = default;
};

// What one reading leaves for the next.
struct LogMemory {
    bool resumable = false;
    std::uint64_t done = 0;          // just past the last complete line
    std::uint64_t end = 0;           // just past the last byte read
    std::uint64_t checked_from = 0;  // where the bytes the answer rests on begin
    std::uint64_t digest = 0;        // of the bytes from checked_from to done
    std::uint64_t decoded_bytes = 0; // the decoded size of the bytes before done, for the run key
    // The unfinished last line from kept_from on; kept_from is done unless the line is long, and
    // then the bytes between are inert and their decoded size is noted.
    std::uint64_t kept_from = 0;
    std::uint64_t decoded_before_kept = 0;
    std::string kept;
    // Over whole_check_bound: the lines the run took, coalesced, then the log's first bytes and
    // the last bytes before done.
    bool by_lines = false;
    std::vector<CheckedSpan> lines;
    CheckedSpan head;
    CheckedSpan last;
};

struct LogReading {
    LogMemory memory;
    RunScan run;
    std::string run_key;
};

// The whole log.
[[nodiscard]] LogReading read_log_bytes(std::string_view bytes);

// What reading on from `then` needs of a log of `size` bytes now: the checked bytes (from
// then.checked_from to then.done, or over the bound the spans that hold the checked lines, in
// order) and the bytes from then.kept_from on. None when the log cannot be read on (it is shorter
// than what was read, or `then` is not resumable).
struct ByteSpan {
    std::uint64_t from = 0;
    std::uint64_t size = 0;
};
struct ResumeReads {
    std::vector<ByteSpan> checked;
    std::uint64_t rest_from = 0;
};
[[nodiscard]] std::optional<ResumeReads> resume_reads(const LogMemory& then, std::uint64_t size);

// The log read on from `then`, whose answer's run was `run`, given the bytes resume_reads asked
// for (`checked` one text per span). None when they show that what `then` rests on changed: the
// log must be read whole. An answer with `unchanged` set holds only the memory: the log is as
// `then` read it.
struct Resumed {
    LogReading reading;
    bool unchanged = false;
};
[[nodiscard]] std::optional<Resumed> read_log_on(const LogMemory& then, const RunScan& run,
                                                 const std::vector<std::string_view>& checked,
                                                 std::string_view rest);

// The digest kept for `bytes` (complete lines, or a line end and then complete lines).
[[nodiscard]] std::uint64_t log_digest(std::string_view bytes);

} // namespace pilloscope
