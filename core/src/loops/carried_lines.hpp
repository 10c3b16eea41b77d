#pragma once
// The lines of a log that a remembered run rests on, where they lie: the Started its events begin
// at, its start line and the line that gave its start head (RunScan::add's roles). A log read on
// from a remembered run is first checked to hold them still where they were: a runner started
// again over the same log writes a new start line with a new time stamp wherever it lands, also
// when the log's first bytes and those before the old end are what they were. Another line
// edited in place to the same length is not seen; only a whole reading would see it.

#include "pilloscope/base/files.hpp"
#include "pilloscope/loops/run_scan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

struct CarriedLine {
    std::uint64_t offset = 0; // in the log
    std::string bytes;        // as they are in the log, with the "\n"
};

// One line per role, none for a role the run has no line for.
struct CarriedLines {
    std::optional<CarriedLine> started;
    std::optional<CarriedLine> start_line;
    std::optional<CarriedLine> start_head;
};

// Feeds every line of `lines` into `scan` and notes in `carried` the lines that take a role.
// `lines` is the decoding of `raw`, complete lines of the log from `offset` on (each ends in
// "\n", so the decoding has as many). False when a line that takes a role is too long to keep.
bool feed_carrying(std::string_view lines, std::string_view raw, std::uint64_t offset,
                   RunScan& scan, CarriedLines& carried);

// The spans of the log to read back, one for each distinct line.
[[nodiscard]] std::vector<FileSpan> carried_spans(const CarriedLines& carried);

// Whether `read`, the spans above as read from the log now, are the lines as carried.
[[nodiscard]] bool carried_unchanged(const CarriedLines& carried,
                                     const std::vector<std::string>& read);

} // namespace pilloscope
