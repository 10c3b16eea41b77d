// Reading a transcript's tail through the process-wide cache, so that an unchanged transcript
// costs one metadata read per refresh.

#include "pilloscope/sessions/transcript_cache.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/sessions/transcripts.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace pilloscope {
namespace {

struct Entry {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    Transcript transcript;
};

struct Cache {
    std::mutex mutex;
    // Keyed by the path text exactly as given, not by its normalised form.
    std::map<std::string, Entry, std::less<>> entries;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

std::atomic<std::uint64_t> tails_read{0};
std::atomic<std::uint64_t> bytes_read{0};

std::uint64_t stat_size(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

Transcript parse_tail(const std::filesystem::path& path, std::uint64_t size, std::uint64_t n) {
    tails_read.fetch_add(1, std::memory_order_relaxed);
    bytes_read.fetch_add(std::min(size, n), std::memory_order_relaxed);
    return parse_transcript(read_tail(path, n).value_or(std::string{}));
}

} // namespace

Transcript read_transcript(const std::filesystem::path& path) {
    // Size and time are learned before the read: a file that grows meanwhile differs next time.
    const std::uint64_t size = stat_size(path);
    const std::int64_t modified = mtime_ms(path).value_or(0);
    {
        std::lock_guard lock(cache().mutex);
        const auto found = cache().entries.find(path.native());
        if (found != cache().entries.end() && found->second.size == size &&
            found->second.modified == modified) {
            return found->second.transcript;
        }
    }

    Transcript outcome = parse_tail(path, size, transcript_tail_bytes);
    if (outcome.title.empty() && outcome.prompt.empty() && size > transcript_tail_bytes) {
        Transcript wider = parse_tail(path, size, transcript_title_tail_bytes);
        outcome.title = std::move(wider.title);
        outcome.prompt = std::move(wider.prompt);
    }

    std::lock_guard lock(cache().mutex);
    cache().entries.insert_or_assign(path.native(), Entry{size, modified, outcome});
    return outcome;
}

TranscriptReads transcript_reads() {
    return {tails_read.load(std::memory_order_relaxed), bytes_read.load(std::memory_order_relaxed)};
}

} // namespace pilloscope
