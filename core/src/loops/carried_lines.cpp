#include "carried_lines.hpp"

#include "loop_lines.hpp"

#include <algorithm>

namespace pilloscope {
namespace {

// A longer line (the assistant's output can hold the run-start marker) is not kept: the log is
// read whole when it grows.
constexpr std::size_t max_carried_line = 64 * 1024;

// Where a line of the decoded text begins, and how many lines come before it.
struct Seen {
    std::size_t at = 0;
    std::size_t number = 0;
};

// Just past the "\n" that ends the line beginning at `start`; the end when none does.
std::size_t line_end(std::string_view raw, std::size_t start) {
    const std::size_t newline = raw.find('\n', start);
    return newline == std::string_view::npos ? raw.size() : newline + 1;
}

// The line of `raw` that `seen` is the decoding of. When the decoding is `raw` itself (valid
// UTF-8) it lies at the same place; otherwise it has the same number, since a line end stays
// where it is and ends every invalid sequence.
std::optional<CarriedLine> raw_line(const Seen& seen, std::string_view lines, std::string_view raw,
                                    std::uint64_t offset) {
    std::size_t start = seen.at;
    if (lines.data() != raw.data()) {
        start = 0;
        for (std::size_t n = 0; n < seen.number && start < raw.size(); ++n) {
            start = line_end(raw, start);
        }
    }
    const std::size_t end = line_end(raw, start);
    if (end - start > max_carried_line) {
        return std::nullopt;
    }
    return CarriedLine{offset + start, std::string(raw.substr(start, end - start))};
}

// The roles' lines, each once (one line often takes all three), in a fixed order.
std::vector<const CarriedLine*> distinct(const CarriedLines& carried) {
    std::vector<const CarriedLine*> out;
    for (const auto* line : {&carried.started, &carried.start_line, &carried.start_head}) {
        if (*line && std::none_of(out.begin(), out.end(), [&](const CarriedLine* seen) {
                return seen->offset == (*line)->offset;
            })) {
            out.push_back(&**line);
        }
    }
    return out;
}

} // namespace

bool feed_carrying(std::string_view lines, std::string_view raw, std::uint64_t offset,
                   RunScan& scan, CarriedLines& carried) {
    std::optional<Seen> started;
    std::optional<Seen> start_line;
    std::optional<Seen> start_head;
    std::size_t number = 0;
    for_each_line(lines, [&](std::string_view line) {
        const LineRoles roles = scan.add(line);
        const Seen seen{static_cast<std::size_t>(line.data() - lines.data()), number++};
        if (roles.started) {
            started = seen;
        }
        if (roles.start_line) {
            // A new start line begins a new search for the head, also of the lines carried.
            start_line = seen;
            start_head.reset();
            carried.start_head.reset();
        }
        if (roles.start_head) {
            start_head = seen;
        }
        return true;
    });
    bool kept = true;
    const auto note = [&](const std::optional<Seen>& seen, std::optional<CarriedLine>& out) {
        if (seen) {
            out = raw_line(*seen, lines, raw, offset);
            kept = kept && out.has_value();
        }
    };
    note(started, carried.started);
    note(start_line, carried.start_line);
    note(start_head, carried.start_head);
    return kept;
}

std::vector<FileSpan> carried_spans(const CarriedLines& carried) {
    std::vector<FileSpan> spans;
    for (const CarriedLine* line : distinct(carried)) {
        spans.push_back({line->offset, line->bytes.size()});
    }
    return spans;
}

bool carried_unchanged(const CarriedLines& carried, const std::vector<std::string>& read) {
    const auto lines = distinct(carried);
    if (lines.size() != read.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i]->bytes != read[i]) {
            return false;
        }
    }
    return true;
}

} // namespace pilloscope
