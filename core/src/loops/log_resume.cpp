#include "log_resume.hpp"

#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <functional>

namespace pilloscope {
namespace {

// An unfinished last line up to this size is kept whole and compared whole.
constexpr std::size_t max_whole_tail = 64 * 1024;
// Of a longer one at least this many last bytes are kept: more than any text that gives a line a
// role, so one that straddles the end of what was read is found when the line grows.
constexpr std::size_t kept_ends = 64;
// How far before those the cut looks for an ASCII byte, after which the decoding starts afresh.
constexpr std::size_t cut_search = 4096;

constexpr std::uint64_t digest_seed = 0x9e3779b97f4a7c15ULL;

// Checked lines closer than this are one span: reading the few bytes between costs less than
// another read. The head and the last bytes before the old end are checked too, so an edit near
// either is seen whatever line it is in.
constexpr std::uint64_t span_gap = 512;
constexpr std::uint64_t head_bytes = 256;
constexpr std::uint64_t last_bytes = 4096;

std::uint64_t fold(std::uint64_t digest, std::string_view chunk) {
    const std::uint64_t h = std::hash<std::string_view>{}(chunk);
    return ((digest ^ h) * 0x100000001b3ULL) + chunk.size();
}

std::uint64_t digest_on(std::uint64_t digest, std::string_view bytes) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t newline = bytes.find('\n', start);
        const std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
        digest = fold(digest, bytes.substr(start, next - start));
        start = next;
    }
    return digest;
}

// The digest of `span`, whose bytes from log offset `offset` on are `raw`; a span that begins
// one byte before them begins at the line end that ended what was read before.
std::uint64_t span_digest(const CheckedSpan& span, std::string_view raw, std::uint64_t offset) {
    std::uint64_t digest = digest_seed;
    std::uint64_t from = span.from;
    if (from < offset) {
        digest = fold(digest, "\n");
        from = offset;
    }
    return digest_on(digest, raw.substr(from - offset, span.from + span.size - from));
}

std::size_t decoded_size(std::string_view raw) {
    return is_valid_utf8(raw) ? raw.size() : decode_lenient(raw).size();
}

// Whether feeding `tail` would change `scan`. RunScan::add only ever adds a line (after
// clearing the lines for a run start) and moves the run start, its line and its head, so a scan
// that starts from `scan`'s run start, line and head but no lines shows every change.
bool changes(std::string_view tail, const RunScan& scan) {
    if (tail.empty()) {
        return false;
    }
    RunScan probe;
    probe.run_started = scan.run_started;
    probe.start_head = scan.start_head;
    probe.start_line = scan.start_line;
    probe.add(tail);
    return !probe.lines.empty() || probe.run_started != scan.run_started ||
           probe.start_head != scan.start_head || probe.start_line != scan.start_line;
}

// Where to cut a long unfinished line so that at least kept_ends bytes stay after the cut, just
// after an ASCII byte; none when no such byte lies near.
std::optional<std::size_t> cut_of(std::string_view line) {
    if (line.size() <= kept_ends) {
        return std::nullopt;
    }
    const std::size_t last = line.size() - kept_ends;
    const std::size_t first = last > cut_search ? last - cut_search : 1;
    for (std::size_t c = last; c >= first && c > 0; --c) {
        if (static_cast<unsigned char>(line[c - 1]) < 0x80) {
            return c;
        }
    }
    return std::nullopt;
}

// Every complete line of `raw` (log offset `offset`) into `scan`, noted in `m`.
void scan_lines(std::string_view raw, std::uint64_t offset, RunScan& scan, LogMemory& m) {
    const bool valid = is_valid_utf8(raw);
    std::string storage;
    std::size_t fresh = m.lines.size(); // the spans of these bytes begin here
    std::size_t start = 0;
    while (start < raw.size()) {
        const std::size_t next = raw.find('\n', start) + 1;
        const std::string_view chunk = raw.substr(start, next - start);
        std::string_view line = chunk.substr(0, chunk.size() - 1);
        std::size_t decoded = chunk.size();
        if (!valid) {
            // A line end ends every invalid sequence, so each line decodes on its own.
            storage = decode_lenient(line);
            line = storage;
            decoded = storage.size() + 1;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::uint64_t at = offset + start;
        const LineRoles roles = scan.add(line);
        if (roles.started) {
            m.checked_from = at == 0 ? 0 : at - 1;
            m.digest = at == 0 ? digest_seed : fold(digest_seed, "\n");
            m.lines.clear();
            fresh = 0;
        }
        if (roles.line || roles.start_line || roles.start_head) {
            // With the line end before it, so that a line joined to the one before is seen.
            const std::uint64_t from = at == 0 ? 0 : at - 1;
            const std::uint64_t end = offset + next;
            if (m.lines.size() > fresh &&
                m.lines.back().from + m.lines.back().size + span_gap >= from) {
                m.lines.back().size = end - m.lines.back().from;
            } else {
                m.lines.push_back({from, end - from, 0});
            }
        }
        m.digest = fold(m.digest, chunk);
        m.decoded_bytes += decoded;
        start = next;
    }
    for (std::size_t i = fresh; i < m.lines.size(); ++i) {
        m.lines[i].digest = span_digest(m.lines[i], raw, offset);
    }
    if (offset == 0) {
        m.head = {0, std::min<std::uint64_t>(head_bytes, raw.size()), 0};
        m.head.digest = span_digest(m.head, raw, 0);
    }
    if (!raw.empty()) {
        const std::uint64_t size = std::min<std::uint64_t>(last_bytes, raw.size());
        m.last = {offset + raw.size() - size, size, 0};
        m.last.digest = span_digest(m.last, raw, offset);
    }
}

// The spans checked when reading on from `m`, in order, with the checked ones near each other
// joined.
std::vector<ByteSpan> checked_spans(const LogMemory& m) {
    if (!m.by_lines) {
        return {ByteSpan{m.checked_from, m.done - m.checked_from}};
    }
    std::vector<ByteSpan> all;
    all.reserve(m.lines.size() + 2);
    for (const CheckedSpan* s : {&m.head, &m.last}) {
        all.push_back({s->from, s->size});
    }
    for (const CheckedSpan& s : m.lines) {
        all.push_back({s.from, s.size});
    }
    std::sort(all.begin(), all.end(), [](ByteSpan a, ByteSpan b) { return a.from < b.from; });
    std::vector<ByteSpan> joined;
    for (const ByteSpan& s : all) {
        if (s.size == 0) {
            continue;
        }
        if (!joined.empty() && joined.back().from + joined.back().size + span_gap >= s.from) {
            joined.back().size = std::max(joined.back().size, s.from + s.size - joined.back().from);
        } else {
            joined.push_back(s);
        }
    }
    return joined;
}

// Whether the bytes `checked` (read as checked_spans(m) asked) still have every digest `m` keeps.
bool still_checked(const LogMemory& m, const std::vector<std::string_view>& checked) {
    const std::vector<ByteSpan> spans = checked_spans(m);
    if (checked.size() != spans.size()) {
        return false;
    }
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (checked[i].size() != spans[i].size) {
            return false;
        }
    }
    if (!m.by_lines) {
        return log_digest(checked[0]) == m.digest;
    }
    auto holds = [&](const CheckedSpan& s) {
        if (s.size == 0) {
            return true;
        }
        const auto after =
            std::upper_bound(spans.begin(), spans.end(), s.from,
                             [](std::uint64_t at, ByteSpan b) { return at < b.from; });
        if (after == spans.begin()) {
            return false;
        }
        const auto i = static_cast<std::size_t>(after - spans.begin() - 1);
        const std::uint64_t within = s.from - spans[i].from;
        return within + s.size <= spans[i].size &&
               log_digest(checked[i].substr(within, s.size)) == s.digest;
    };
    return holds(m.head) && holds(m.last) && std::all_of(m.lines.begin(), m.lines.end(), holds);
}

// Keeps what the next reading needs of the unfinished line `tail`; false when it cannot.
bool keep_tail(LogMemory& m, std::string_view tail) {
    m.kept_from = m.done;
    m.decoded_before_kept = 0;
    if (tail.size() <= max_whole_tail) {
        m.kept = std::string(tail);
        return true;
    }
    // A line not begun with a time stamp's "[HH:MM:SS] " shape is no event, whatever follows, so
    // only a marker or a step within it could count (a bar such as "[####  ] 40%" is none).
    const bool stamped = tail[0] == '[' && tail[9] == ']' && tail[10] == ' ';
    const auto cut = cut_of(tail);
    if (stamped || could_take_a_role(tail) || !cut) {
        return false;
    }
    m.kept_from = m.done + *cut;
    m.decoded_before_kept = decoded_size(tail.substr(0, *cut));
    m.kept = std::string(tail.substr(*cut));
    return true;
}

// The reading once the complete lines are in `scan` and `m`, with `tail` after them.
LogReading finish(LogMemory m, RunScan scan, std::string_view tail) {
    m.end = m.done + tail.size();
    std::string storage;
    const std::string_view decoded = is_valid_utf8(tail) ? tail : (storage = decode_lenient(tail));
    const bool counts = changes(decoded, scan);
    if (counts) {
        scan.add(decoded);
    }
    m.resumable = !counts && keep_tail(m, tail);
    m.by_lines = scan.run_started && m.done - m.checked_from > whole_check_bound;
    if (!m.resumable) {
        m.kept.clear();
    }
    LogReading r;
    // A tail that leaves the scan as it is holds no run start, so only its size counts.
    r.run_key = run_key(scan, m.decoded_bytes + decoded.size());
    r.run = std::move(scan);
    r.memory = std::move(m);
    return r;
}

// The complete lines of `bytes` (from log offset `offset`) and then its unfinished last line.
LogReading read_from(LogMemory m, RunScan scan, std::string_view bytes, std::uint64_t offset) {
    const std::size_t newline = bytes.rfind('\n');
    const std::size_t complete = newline == std::string_view::npos ? 0 : newline + 1;
    scan_lines(bytes.substr(0, complete), offset, scan, m);
    m.done = offset + complete;
    return finish(std::move(m), std::move(scan), bytes.substr(complete));
}

} // namespace

std::uint64_t log_digest(std::string_view bytes) {
    return digest_on(digest_seed, bytes);
}

LogReading read_log_bytes(std::string_view bytes) {
    LogMemory m;
    m.digest = digest_seed;
    return read_from(std::move(m), RunScan{}, bytes, 0);
}

std::optional<ResumeReads> resume_reads(const LogMemory& then, std::uint64_t size) {
    if (!then.resumable || size < then.end) {
        return std::nullopt;
    }
    return ResumeReads{checked_spans(then), then.kept_from};
}

std::optional<Resumed> read_log_on(const LogMemory& then, const RunScan& run,
                                   const std::vector<std::string_view>& checked,
                                   std::string_view rest) {
    if (!then.resumable || !rest.starts_with(then.kept) || !still_checked(then, checked)) {
        return std::nullopt;
    }
    if (rest.size() == then.kept.size()) {
        return Resumed{LogReading{then, {}, {}}, true};
    }
    if (then.kept_from == then.done) {
        return Resumed{read_from(then, run, rest, then.done), false};
    }
    // A long unfinished line grew. Once it ends it is read whole once, so that the digest covers
    // it; until then only its new bytes and those kept before them are looked at.
    const auto cut = cut_of(rest);
    if (rest.find('\n') != std::string_view::npos || could_take_a_role(rest) || !cut) {
        return std::nullopt;
    }
    LogMemory m = then;
    m.decoded_before_kept += decoded_size(rest.substr(0, *cut));
    m.kept_from += *cut;
    m.kept = std::string(rest.substr(*cut));
    m.end = then.kept_from + rest.size();
    LogReading r;
    r.run_key = run_key(run, m.decoded_bytes + m.decoded_before_kept + decoded_size(m.kept));
    r.run = run;
    r.memory = std::move(m);
    return Resumed{std::move(r), false};
}

} // namespace pilloscope
