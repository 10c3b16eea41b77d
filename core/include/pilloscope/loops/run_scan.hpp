#pragma once
// The current run of the runner's log .loop/nohup.out, found in one pass over its lines: its
// undated events, its start head and its run key.

#include "pilloscope/loops/loop_log.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// What a line fed to RunScan::add became, to a reader that must know which lines the run rests
// on: the Started its lines begin at, the run's start line, the line that gave its start head.
struct LineRoles {
    bool line = false; // it became one of the run's lines
    bool started = false;
    bool start_line = false;
    bool start_head = false;
};

// The current run in the lines fed so far, in order: a log that grew is read on from where the
// last reading stopped. Two kinds of line begin a run, and they differ: the events begin at the
// last line read as Started, the start head and the run key at the last line that holds
// "] ## Night loop started" anywhere. So a start line too malformed to read as Started still
// gives a new run key, while the events go on from the Started before it.
struct RunScan {
    std::vector<TimedLogLine> lines; // recognised lines from the last Started on
    bool run_started = false;        // a run-start marker was seen
    // The first hexadecimal "(HEAD ...)" of a step line from the last marker on.
    std::optional<std::string> start_head;
    std::string start_line; // the last line with the marker, trimmed

    LineRoles add(std::string_view line);
    bool operator==(const RunScan&) const = default;
};

// Every line of `text`, split as the loop files are (at "\n", a "\r" before it dropped).
[[nodiscard]] RunScan scan_run(std::string_view text);

// Whether `part`, a piece of a line past its first byte, could give the line a start line or a
// start head whatever bytes surround it: it holds the run-start marker or a step's "] Step ".
[[nodiscard]] bool could_take_a_role(std::string_view part);

// For the fuzzers: the first hexadecimal "(HEAD ...)" commit of a step line of the current run.
[[nodiscard]] std::optional<std::string> run_start_head(std::string_view text);
// "<trimmed run-start line>|<start head>", or "<n> bytes" for a log without a run-start line.
[[nodiscard]] std::string run_key(std::string_view text);
// The same for the scan of a text of `text_bytes` bytes.
[[nodiscard]] std::string run_key(const RunScan& scan, std::size_t text_bytes);

} // namespace pilloscope
