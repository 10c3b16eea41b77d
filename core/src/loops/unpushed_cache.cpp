// remembered_unpushed: one signed entry per folder text.
//
// A remembered count is always git's answer made after its signature was taken, and the
// signature was taken with the paths the layout git named right after; so whatever changed later
// shows in the facts. The layout itself (which repository, branch and upstream) depends only on
// the signature's layout part: while that part is unchanged and settled, a moved ref needs just
// the count again, not the layout.
//
// The settle margin is the folder memory's (folder_memory.hpp). A count git failed to give (it
// exited non-zero or was killed while the layout names an upstream) is not remembered: the next
// call asks again.

#include "pilloscope/loops/unpushed_cache.hpp"

#include "folder_memory.hpp"
#include "git_signature.hpp"

#include <atomic>
#include <memory>

namespace pilloscope {
namespace {

struct Entry {
    SignPlan plan;
    std::optional<Signature> signature; // none until a signature is known to fit the plan
    std::optional<std::uint32_t> count;
};

struct Cache {
    FolderMemory<Entry> memory;
    std::atomic<std::uint64_t> reused{0};
    std::atomic<std::uint64_t> counted{0};
};

Cache& cache() {
    static Cache instance;
    return instance;
}

void store(Cache& c, const std::string& key, std::optional<Entry> entry) {
    c.memory.store(key, entry ? std::make_shared<const Entry>(std::move(*entry)) : nullptr);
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
    const std::chrono::nanoseconds margin = c.memory.margin();
    const std::string key = folder.string();
    const auto entry = c.memory.find(key);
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
        const bool fits = counted && plan && *plan == entry->plan;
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
    if (!plan || (!layout->upstream && counted) || (layout->upstream && !counted)) {
        // Unsignable, the repository changed between the calls, or the count failed.
        store(c, key, std::nullopt);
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
    return {c.reused.load(), c.counted.load(), c.memory.size()};
}

void forget_idle_unpushed(std::chrono::steady_clock::duration idle) {
    cache().memory.forget_idle(idle);
}

void set_unpushed_settle_margin(std::chrono::nanoseconds margin) {
    cache().memory.set_margin(margin);
}

} // namespace pilloscope
