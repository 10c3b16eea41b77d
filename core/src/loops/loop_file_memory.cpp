// remembered_loop_files: one entry per folder text, each file judged by its own stat facts.
//
// A log is read on from the end of its last complete line only: lines never span that point,
// nor does a character (a line ends in "\n"), so the lines after it, decoded on their own, are
// what a whole reading finds there. Before that the bytes just before the old end, the first
// bytes and the lines the run rests on are compared with what they were, so a log rewritten in
// place is read whole again, also when the new run printed the same lines as the old one before
// it: a new run writes a start line with its own time stamp. A log of the old size that passes
// the same checks is taken as it was: one written a moment before the last look is not read
// whole again only for that.

#include "pilloscope/loops/loop_file_memory.hpp"

#include "carried_lines.hpp"
#include "file_facts.hpp"
#include "idle_forgetting.hpp"
#include "loop_lines.hpp"
#include "pilloscope/base/files.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace pilloscope {
namespace {

constexpr std::uint64_t summary_tail_bytes = 16'000;
// How many bytes before the end of the last complete line must be unchanged in a grown log.
constexpr std::uint64_t check_bytes = 256;
// How many of the log's first bytes must be unchanged in a grown log.
constexpr std::uint64_t head_bytes = 256;
// An unfinished last line longer than this is not kept: the log is read whole when it grows.
constexpr std::uint64_t max_kept_tail = 1 << 20;

struct LogMemory {
    FileFacts facts;
    bool settled = false;
    bool resumable = false;
    std::uint64_t done = 0;          // the offset just past the last complete line
    std::uint64_t end = 0;           // the offset just past the last byte read
    std::string check;               // the bytes from up to check_bytes before `done` to `end`
    std::string head;                // the first head_bytes bytes (all when shorter)
    std::uint64_t decoded_bytes = 0; // the decoded size of the lines before `done`, for the run key
    CarriedLines carried;            // the lines before `done` that the run rests on
};

struct PartMemory {
    FileFacts facts;
    bool settled = false;
};

struct Entry {
    LogMemory log;
    PartMemory summary;
    PartMemory progress;
    std::shared_ptr<const LoopFiles> files;
};

struct Slot {
    std::shared_ptr<const Entry> entry;
    IdleClock::time_point asked;
};

struct Memory {
    std::mutex mutex;
    std::map<std::string, Slot> entries;
    IdleLook look;
    std::atomic<std::uint64_t> reused{0};
    std::atomic<std::uint64_t> grown{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::int64_t> margin_ns{std::chrono::nanoseconds(std::chrono::seconds(3)).count()};
    std::function<void()> read_hook; // under the mutex
};

Memory& memory() {
    static Memory instance;
    return instance;
}

// The three files' paths, joined as the path type joins them; built as plain text since they
// are looked up for every loop on every refresh.
struct LoopPaths {
    std::string log;
    std::string summary;
    std::string progress;
};

LoopPaths paths_in(const std::filesystem::path& folder) {
    std::string base = folder.native();
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    return {base + ".loop/nohup.out", base + ".loop/summary.md", base + "PROGRESS.md"};
}

SummaryBlock read_summary(const std::string& path) {
    return parse_summary(read_tail(path, summary_tail_bytes).value_or(""));
}

ProgressTally read_progress(const std::string& path) {
    return parse_progress(read_utf8_file(path).value_or(""));
}

// `raw` as read_nohup decodes it, copied into `storage` only when it is not valid UTF-8.
std::string_view decoded(std::string_view raw, std::string& storage) {
    if (is_valid_utf8(raw)) {
        return raw;
    }
    storage = decode_lenient(raw);
    return storage;
}

// Every line of `text` into `scan`.
void feed(std::string_view text, RunScan& scan) {
    for_each_line(text, [&](std::string_view line) {
        scan.add(line);
        return true;
    });
}

struct LogReading {
    LogMemory memory;
    RunScan run;
    std::string run_key;
    bool same_file = true; // the file read is the one looked at
};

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
    feed(tail, probe);
    return !probe.lines.empty() || probe.run_started != scan.run_started ||
           probe.start_head != scan.start_head || probe.start_line != scan.start_line;
}

// `raw` holds the log's bytes from `offset` on, `head` its first bytes; the lines before
// `scan_from` (an offset within it just past a line end) are in `scan` already, were
// `decoded_before` bytes decoded, and left `carried`. The lines are decoded apart from those
// before: a line end ends every invalid sequence. The run is kept once: a log is read on only while
// its unfinished last line adds nothing to the run, so the run of its complete lines is also the
// answer (the runner writes whole lines; only the assistant's output is left unfinished for long).
LogReading scan_log(std::string_view raw, std::string head, std::uint64_t offset,
                    std::uint64_t scan_from, RunScan scan, std::uint64_t decoded_before,
                    CarriedLines carried) {
    const std::string_view rest = raw.substr(scan_from - offset);
    const std::size_t last_newline = rest.rfind('\n');
    const std::size_t complete = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    std::string lines_storage;
    const std::string_view complete_raw = rest.substr(0, complete);
    const std::string_view lines = decoded(complete_raw, lines_storage);
    const bool kept = feed_carrying(lines, complete_raw, scan_from, scan, carried);
    std::string tail_storage;
    const std::string_view tail = decoded(rest.substr(complete), tail_storage);
    const bool tail_counts = changes(tail, scan);
    if (tail_counts) {
        feed(tail, scan);
    }
    LogReading r;
    r.memory.decoded_bytes = decoded_before + lines.size();
    // A tail that leaves the scan as it is holds no run start, so only its size counts.
    r.run_key = run_key(scan, r.memory.decoded_bytes + tail.size());
    r.memory.done = scan_from + complete;
    r.memory.end = offset + raw.size();
    r.memory.head = std::move(head);
    r.memory.resumable = kept && !tail_counts && rest.size() - complete <= max_kept_tail;
    if (r.memory.resumable) {
        const std::uint64_t check_from =
            std::max(offset, r.memory.done - std::min(check_bytes, r.memory.done));
        r.memory.check = std::string(raw.substr(check_from - offset));
        r.memory.carried = std::move(carried);
    }
    r.run = std::move(scan);
    return r;
}

bool same_file(const FileEnds& read, const FileFacts& looked_at) {
    return read.device == looked_at.device && read.inode == looked_at.inode;
}

// The log read on from where `then` stopped, when it only grew since or is as it was; `files`
// are then's. Each check is against the file looked at: one put in its place meanwhile is a change.
std::optional<LogReading> read_on(const std::filesystem::path& path, const FileFacts& now,
                                  const LogMemory& then, const LoopFiles& files) {
    if (!then.resumable || now.device != then.facts.device || now.inode != then.facts.inode ||
        now.mode != then.facts.mode || static_cast<std::uint64_t>(now.size) < then.end) {
        return std::nullopt;
    }
    const std::uint64_t from = then.end - then.check.size();
    auto ends = read_file_ends(path, head_bytes, from, carried_spans(then.carried));
    if (!ends || !same_file(*ends, now) || !ends->head.starts_with(then.head) ||
        !ends->rest.starts_with(then.check) || !carried_unchanged(then.carried, ends->spans)) {
        return std::nullopt;
    }
    if (ends->rest.size() == then.check.size()) {
        return LogReading{then, files.run, files.run_key};
    }
    return scan_log(ends->rest, std::move(ends->head), from, then.done, files.run,
                    then.decoded_bytes, then.carried);
}

// The log read whole; when `looked_at` is given and the file read is another, it is a change
// that nothing of this reading hides.
std::optional<LogReading> read_log(const std::filesystem::path& path,
                                   const FileFacts* looked_at = nullptr) {
    auto ends = read_file_ends(path, 0, 0);
    if (!ends) {
        return std::nullopt;
    }
    const std::string_view raw = ends->rest;
    auto r = scan_log(raw, std::string(raw.substr(0, head_bytes)), 0, 0, RunScan{}, 0, {});
    if (looked_at && !same_file(*ends, *looked_at)) {
        r.same_file = false;
        r.memory.resumable = false;
    }
    return r;
}

bool reusable(const std::optional<FileFacts>& now, const FileFacts& then, bool settled) {
    return now && settled && *now == then;
}

} // namespace

std::optional<LoopFiles> read_loop_files(const std::filesystem::path& folder) {
    const LoopPaths paths = paths_in(folder);
    auto log = read_log(paths.log);
    if (!log) {
        return std::nullopt;
    }
    return LoopFiles{std::move(log->run), std::move(log->run_key), read_summary(paths.summary),
                     read_progress(paths.progress)};
}

std::shared_ptr<const LoopFiles> remembered_loop_files(const std::filesystem::path& folder) {
    Memory& m = memory();
    const std::string key = folder.string();
    std::shared_ptr<const Entry> then;
    std::function<void()> read_hook;
    {
        const std::scoped_lock lock(m.mutex);
        read_hook = m.read_hook;
        const auto now = IdleClock::now();
        if (idle_look_due(m.look, now)) {
            forget_idle_entries(m.entries, now, forget_idle_after);
        }
        if (const auto found = m.entries.find(key); found != m.entries.end()) {
            then = found->second.entry;
            found->second.asked = now;
        }
    }
    // The clock first: a change made while the files are looked at is newer than the cutoff.
    const timespec cutoff = settle_cutoff(std::chrono::nanoseconds(m.margin_ns.load()));
    const LoopPaths paths = paths_in(folder);
    const auto log_facts = facts_of(paths.log);
    const auto summary_facts = facts_of(paths.summary);
    const auto progress_facts = facts_of(paths.progress);
    if (read_hook) {
        read_hook();
    }

    const bool log_same = then && reusable(log_facts, then->log.facts, then->log.settled);
    const bool summary_same =
        then && reusable(summary_facts, then->summary.facts, then->summary.settled);
    const bool progress_same =
        then && reusable(progress_facts, then->progress.facts, then->progress.settled);
    if (log_same && summary_same && progress_same) {
        m.reused.fetch_add(3);
        return then->files;
    }

    auto entry = std::make_shared<Entry>();
    std::optional<LogReading> log;
    if (log_same) {
        m.reused.fetch_add(1);
        log = LogReading{then->log, then->files->run, then->files->run_key};
    } else if (log_facts && log_facts->present && S_ISREG(log_facts->mode)) {
        if (then && then->files) {
            log = read_on(paths.log, *log_facts, then->log, *then->files);
        }
        (log ? m.grown : m.read).fetch_add(1);
        if (!log) {
            log = read_log(paths.log, &*log_facts);
        }
    }
    if (!log) {
        // Missing or not a regular file: nothing else is read, as without the memory.
        const std::scoped_lock lock(m.mutex);
        m.entries.erase(key);
        return nullptr;
    }
    entry->log = std::move(log->memory);
    entry->log.facts = log_facts.value_or(FileFacts{});
    entry->log.settled = log->same_file && log_facts && settled_before(*log_facts, cutoff);

    LoopFiles files;
    files.run = std::move(log->run);
    files.run_key = std::move(log->run_key);
    const auto remember = [&](const std::optional<FileFacts>& facts, PartMemory& out) {
        out.facts = facts.value_or(FileFacts{});
        out.settled = facts && settled_before(*facts, cutoff);
    };
    remember(summary_facts, entry->summary);
    remember(progress_facts, entry->progress);
    (summary_same ? m.reused : m.read).fetch_add(1);
    (progress_same ? m.reused : m.read).fetch_add(1);
    files.summary = summary_same ? then->files->summary : read_summary(paths.summary);
    files.tally = progress_same ? then->files->tally : read_progress(paths.progress);
    entry->files = std::make_shared<const LoopFiles>(std::move(files));

    auto result = entry->files;
    const std::scoped_lock lock(m.mutex);
    m.entries.insert_or_assign(key, Slot{std::move(entry), IdleClock::now()});
    return result;
}

std::string remembered_run_key(const std::filesystem::path& folder) {
    const auto files = remembered_loop_files(folder);
    return files ? files->run_key : run_key(""); // as for an empty log
}

LoopFileCounters loop_file_counters() {
    Memory& m = memory();
    const std::scoped_lock lock(m.mutex);
    return {m.reused.load(), m.grown.load(), m.read.load(), m.entries.size()};
}

void forget_idle_loop_files(std::chrono::steady_clock::duration idle) {
    Memory& m = memory();
    const std::scoped_lock lock(m.mutex);
    forget_idle_entries(m.entries, IdleClock::now(), idle);
}

void set_loop_files_settle_margin(std::chrono::nanoseconds margin) {
    memory().margin_ns.store(margin.count());
}

void set_loop_files_read_hook(std::function<void()> hook) {
    Memory& m = memory();
    const std::scoped_lock lock(m.mutex);
    m.read_hook = std::move(hook);
}

} // namespace pilloscope
