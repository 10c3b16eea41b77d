// remembered_unpushed: one signed entry per folder text.
//
// A remembered count is always git's answer made after its signature was taken, and the
// signature was taken with the paths the layout git named right after; so whatever changed later
// shows in the facts. The layout itself (which repository, branch and upstream) depends only on
// the signature's layout part: while that part is unchanged and settled, a moved ref needs just
// the count again, not the layout.
//
// The settle margin follows git's own rule for its index: a file changed within the clock tick
// of the signing could change again, to the same size, times and (through inode reuse) the same
// inode, without a trace. Kernel file times lag the clock by up to a jiffy, some file systems
// keep whole seconds and FAT two; 3 seconds covers those with room for a network file system's
// small clock skew, and stays under the 5-second refresh so a change is usually settled by the
// next refresh.

#include "pilloscope/loops/unpushed_cache.hpp"

#include "git_signature.hpp"
#include "idle_forgetting.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace pilloscope {
namespace {

struct Entry {
    SignPlan plan;
    std::optional<Signature> signature; // none until a signature is known to fit the plan
    std::optional<std::uint32_t> count;
};

struct Slot {
    std::shared_ptr<const Entry> entry;
    IdleClock::time_point asked;
};

struct Cache {
    std::mutex mutex;
    std::map<std::string, Slot> entries;
    IdleLook look;
    std::atomic<std::uint64_t> reused{0};
    std::atomic<std::uint64_t> counted{0};
    std::atomic<std::int64_t> margin_ns{std::chrono::nanoseconds(std::chrono::seconds(3)).count()};
};

Cache& cache() {
    static Cache instance;
    return instance;
}

// Shared, not copied: the plan and signature are read on every refresh.
std::shared_ptr<const Entry> find(Cache& c, const std::string& key) {
    const std::scoped_lock lock(c.mutex);
    const auto now = IdleClock::now();
    if (idle_look_due(c.look, now)) {
        forget_idle_entries(c.entries, now, forget_idle_after);
    }
    const auto found = c.entries.find(key);
    if (found == c.entries.end()) {
        return nullptr;
    }
    found->second.asked = now;
    return found->second.entry;
}

void store(Cache& c, const std::string& key, std::optional<Entry> entry) {
    const std::scoped_lock lock(c.mutex);
    if (entry) {
        c.entries.insert_or_assign(
            key, Slot{std::make_shared<const Entry>(std::move(*entry)), IdleClock::now()});
    } else {
        c.entries.erase(key);
    }
}

std::optional<std::uint32_t> count(Cache& c, const UnpushedGit& git) {
    c.counted.fetch_add(1);
    return git.count();
}

} // namespace

std::optional<std::uint32_t> remembered_unpushed(const std::filesystem::path& folder,
                                                 const UnpushedGit& git) {
    Cache& c = cache();
    const auto environment = git_environment();
    if (!environment) {
        return count(c, git);
    }
    const std::chrono::nanoseconds margin(c.margin_ns.load());
    const std::string key = folder.string();
    const auto entry = find(c, key);
    std::optional<Signature> now;
    if (entry && entry->plan.environment == *environment) {
        now = take_signature(folder, entry->plan, margin);
    }
    const Signature* then = entry && entry->signature ? &*entry->signature : nullptr;
    if (now && then && then->settled && now->same_facts(*then)) {
        c.reused.fetch_add(1);
        return entry->count;
    }
    if (now && then && then->layout_settled && now->layout == then->layout && entry->plan.layout &&
        entry->plan.layout->upstream) {
        const auto counted = count(c, git);
        auto plan = plan_repository(folder, *environment, *entry->plan.layout);
        const bool fits = plan && *plan == entry->plan;
        store(c, key, fits ? std::optional(Entry{std::move(*plan), now, counted}) : std::nullopt);
        return counted;
    }

    // Everything is asked again; what the folder looks like from outside any repository is
    // signed first, in case git finds none.
    const auto outside = plan_outside(folder, *environment);
    const auto outside_now = outside ? take_signature(folder, *outside, margin) : std::nullopt;
    const auto output = git.layout();
    const auto counted = count(c, git);
    const auto layout = output ? parse_git_layout(output->out, output->succeeded) : std::nullopt;
    if (!layout) {
        const bool none_anywhere = !counted && outside && outside_now;
        store(c, key,
              none_anywhere ? std::optional(Entry{*outside, outside_now, counted}) : std::nullopt);
        return counted;
    }
    auto plan = plan_repository(folder, *environment, *layout);
    if (!plan || (!layout->upstream && counted)) {
        store(c, key, std::nullopt); // unsignable, or the repository changed between the calls
        return counted;
    }
    // The signature taken before git fits only when it was taken with this very plan; otherwise
    // the next call signs with the new plan before it asks git again.
    const bool fits = entry && now && entry->plan == *plan;
    store(c, key, Entry{std::move(*plan), fits ? now : std::nullopt, counted});
    return counted;
}

UnpushedCacheCounters unpushed_cache_counters() {
    Cache& c = cache();
    const std::scoped_lock lock(c.mutex);
    return {c.reused.load(), c.counted.load(), c.entries.size()};
}

void forget_idle_unpushed(std::chrono::steady_clock::duration idle) {
    Cache& c = cache();
    const std::scoped_lock lock(c.mutex);
    forget_idle_entries(c.entries, IdleClock::now(), idle);
}

void set_unpushed_settle_margin(std::chrono::nanoseconds margin) {
    cache().margin_ns.store(margin.count());
}

} // namespace pilloscope
