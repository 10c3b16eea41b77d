// remembered_loop_files: one entry per folder text, each file judged by its own facts.
//
// A file's facts count as settled only when the look after its reading agrees with the look
// before it and the file last changed before the settle margin (folder_memory.hpp): a file that
// appears, goes or changes between the two is read again at the next call. A log with settled,
// unchanged facts is not read at all; one of the same file that grew, or whose unchanged facts
// are not yet settled, is read on from where the last reading stopped (log_resume.hpp), which
// checks again what the answer rests on; any other change (also of the same size) reads it whole.

#include "pilloscope/loops/loop_file_memory.hpp"

#include "file_facts.hpp"
#include "folder_memory.hpp"
#include "log_resume.hpp"
#include "pilloscope/base/files.hpp"
#include "pilloscope/base/unicode.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace pilloscope {
namespace {

constexpr std::uint64_t summary_tail_bytes = 16'000;

struct LogPart {
    FileFacts facts;
    bool settled = false;
    LogMemory memory;
};

struct PartMemory {
    FileFacts facts;
    bool settled = false;
};

struct Entry {
    LogPart log;
    PartMemory summary;
    PartMemory progress;
    std::shared_ptr<const LoopFiles> files;
};

struct Memory {
    FolderMemory<Entry> folders;
    std::atomic<std::uint64_t> reused{0};
    std::atomic<std::uint64_t> grown{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> bytes{0};
    std::mutex hook_mutex;
    std::function<void()> read_hook; // under hook_mutex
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
    auto text = read_tail(path, summary_tail_bytes);
    memory().bytes.fetch_add(text ? text->size() : 0);
    return parse_summary(text.value_or(""));
}

ProgressTally read_progress(const std::string& path) {
    auto text = read_utf8_file(path);
    memory().bytes.fetch_add(text ? text->size() : 0);
    return parse_progress(text.value_or(""));
}

struct WholeLog {
    LogReading reading;
    dev_t device = 0;
    ino_t inode = 0;
};

// None when the log is missing or not a regular file.
std::optional<WholeLog> read_whole(const std::string& path) {
    auto ends = read_file_ends(path, 0, 0);
    if (!ends) {
        return std::nullopt;
    }
    memory().bytes.fetch_add(ends->rest.size());
    return WholeLog{read_log_bytes(ends->rest), ends->device, ends->inode};
}

// The log read on from `then`, when it is the same file and only grew, or kept its size with its
// facts unchanged. A size kept with other facts changed is a rewrite (an appending runner never
// makes one), read whole.
std::optional<Resumed> read_on(const std::string& path, const FileFacts& now, const LogPart& then,
                               const RunScan& run) {
    if (!then.facts.same_file(now) || now.mode != then.facts.mode ||
        (static_cast<std::uint64_t>(now.size) == then.memory.end && !(now == then.facts))) {
        return std::nullopt;
    }
    const auto reads = resume_reads(then.memory, static_cast<std::uint64_t>(now.size));
    if (!reads) {
        return std::nullopt;
    }
    std::vector<FileSpan> spans;
    spans.reserve(reads->checked.size());
    for (const ByteSpan& s : reads->checked) {
        spans.push_back({s.from, s.size});
    }
    auto ends = read_file_ends(path, 0, reads->rest_from, spans);
    if (!ends || ends->device != now.device || ends->inode != now.inode) {
        return std::nullopt;
    }
    std::vector<std::string_view> checked(ends->spans.begin(), ends->spans.end());
    std::uint64_t bytes = ends->rest.size();
    for (const std::string_view span : checked) {
        bytes += span.size();
    }
    memory().bytes.fetch_add(bytes);
    return read_log_on(then.memory, run, checked, ends->rest);
}

bool reusable(const std::optional<FileFacts>& now, const FileFacts& then, bool settled) {
    return now && settled && *now == then;
}

// Whether what was read from `path`, looked at as `before`, can be trusted to show its next
// change: the look after the reading agrees, and the file changed last before the cutoff.
bool settled_after(const std::string& path, const std::optional<FileFacts>& before,
                   const timespec& cutoff) {
    if (!before || !settled_before(*before, cutoff)) {
        return false;
    }
    const auto after = facts_of(path);
    return after && *after == *before;
}

} // namespace

std::optional<LoopFiles> read_loop_files(const std::filesystem::path& folder) {
    const LoopPaths paths = paths_in(folder);
    auto log = read_whole(paths.log);
    if (!log) {
        return std::nullopt;
    }
    return LoopFiles{std::move(log->reading.run), std::move(log->reading.run_key),
                     read_summary(paths.summary), read_progress(paths.progress)};
}

std::shared_ptr<const LoopFiles> remembered_loop_files(const std::filesystem::path& folder) {
    Memory& m = memory();
    const std::string key = folder.string();
    const auto then = m.folders.find(key);
    std::function<void()> read_hook;
    {
        const std::scoped_lock lock(m.hook_mutex);
        read_hook = m.read_hook;
    }
    // The clock first: a change made while the files are looked at is newer than the cutoff.
    const timespec cutoff = settle_cutoff(m.folders.margin());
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
    LoopFiles files;
    const auto keep_log = [&] {
        entry->log = then->log;
        files.run = then->files->run;
        files.run_key = then->files->run_key;
    };
    if (log_same) {
        m.reused.fetch_add(1);
        keep_log();
    } else if (log_facts && log_facts->present && S_ISREG(log_facts->mode)) {
        auto on = then ? read_on(paths.log, *log_facts, then->log, then->files->run) : std::nullopt;
        bool same_file = true;
        if (on && on->unchanged) {
            keep_log();
        } else if (on) {
            entry->log.memory = std::move(on->reading.memory);
            files.run = std::move(on->reading.run);
            files.run_key = std::move(on->reading.run_key);
        } else {
            auto whole = read_whole(paths.log);
            if (!whole) {
                m.read.fetch_add(1);
                m.folders.store(key, nullptr);
                return nullptr;
            }
            // Another file than the one looked at is a change that nothing of this reading hides.
            same_file = whole->device == log_facts->device && whole->inode == log_facts->inode;
            entry->log.memory = std::move(whole->reading.memory);
            entry->log.memory.resumable = entry->log.memory.resumable && same_file;
            files.run = std::move(whole->reading.run);
            files.run_key = std::move(whole->reading.run_key);
        }
        (on ? m.grown : m.read).fetch_add(1);
        entry->log.facts = *log_facts;
        entry->log.settled = same_file && settled_after(paths.log, log_facts, cutoff);
    } else {
        // Missing or not a regular file: nothing else is read, as without the memory.
        m.folders.store(key, nullptr);
        return nullptr;
    }

    (summary_same ? m.reused : m.read).fetch_add(1);
    (progress_same ? m.reused : m.read).fetch_add(1);
    if (summary_same) {
        entry->summary = then->summary;
        files.summary = then->files->summary;
    } else {
        files.summary = read_summary(paths.summary);
        entry->summary = {summary_facts.value_or(FileFacts{}),
                          settled_after(paths.summary, summary_facts, cutoff)};
    }
    if (progress_same) {
        entry->progress = then->progress;
        files.tally = then->files->tally;
    } else {
        files.tally = read_progress(paths.progress);
        entry->progress = {progress_facts.value_or(FileFacts{}),
                           settled_after(paths.progress, progress_facts, cutoff)};
    }
    entry->files = std::make_shared<const LoopFiles>(std::move(files));

    auto result = entry->files;
    m.folders.store(key, std::move(entry));
    return result;
}

std::string remembered_run_key(const std::filesystem::path& folder) {
    const auto files = remembered_loop_files(folder);
    return files ? files->run_key : run_key(""); // as for an empty log
}

LoopFileCounters loop_file_counters() {
    Memory& m = memory();
    return {m.reused.load(), m.grown.load(), m.read.load(), m.bytes.load(), m.folders.size()};
}

void forget_idle_loop_files(std::chrono::steady_clock::duration idle) {
    memory().folders.forget_idle(idle);
}

void set_loop_files_settle_margin(std::chrono::nanoseconds margin) {
    memory().folders.set_margin(margin);
}

void set_loop_files_read_hook(std::function<void()> hook) {
    Memory& m = memory();
    const std::scoped_lock lock(m.hook_mutex);
    m.read_hook = std::move(hook);
}

} // namespace pilloscope
