// latest_activity with a memory: a tree whose folders are all watched through inotify is walked
// once, and afterwards only the entries the kernel reports as changed are looked at again.
//
// The answer stays what a fresh walk would give because every change that can move it raises an
// event on a watched folder: entries of a listed folder changing, appearing or vanishing, and
// folders being renamed, removed or made unreadable. File changes are folded in by looking at the
// changed entries and at the entry that held the newest time; anything touching folders, a lost
// event, a mount or a changed project root means a fresh walk. Where a watch cannot be had (no
// inotify, half the user's watch limit in use, a network file system) or the walk hit its entry
// limit, every call walks, as it would without the cache.

#include "pilloscope/loops/loop_walk_cache.hpp"

#include "idle_forgetting.hpp"
#include "loop_walk_tree.hpp"
#include "loop_walk_watch.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pilloscope {
namespace {

using Clock = IdleClock;

// More changed entries than this are cheaper to find by walking.
constexpr std::size_t max_changed = 1024;
constexpr auto refused_pause = std::chrono::minutes(10);

struct Project;

// One listed folder of one project behind a watch descriptor. A descriptor stands for a folder
// (an inode), so projects that overlap share it.
struct Watcher {
    Project* project = nullptr;
    std::uint64_t generation = 0;
    std::string path;
    int depth = 0;
};

struct Project {
    std::mutex work; // one walk or update of this folder at a time

    // The rest is guarded by the cache's mutex.
    bool valid = false;  // `tree` is the answer unless events say otherwise
    bool rewalk = false; // an event that only a walk can answer
    std::set<std::string> changed;
    std::size_t created = 0; // entries that may have appeared since `tree` was taken
    WalkResult tree;
    dev_t root_device = 0;
    ino_t root_inode = 0;
    bool capped = false; // the last walk hit the entry limit: walk without watches
    // After a refused watch the folder is walked without watches for a while: trying again on
    // every call would take the user's last watches from other programs again and again.
    Clock::time_point watch_again;
    std::uint64_t generation = 0;
    std::unordered_set<int> wds;
    Clock::time_point asked;
};

struct Cache {
    std::mutex mutex;
    std::optional<FolderWatches> watches; // opened on first need, tried again while refused
    std::map<std::string, std::unique_ptr<Project>> projects;
    std::unordered_map<int, std::vector<Watcher>> watchers;
    std::size_t watch_limit = std::numeric_limits<std::size_t>::max();
    std::uint64_t walks = 0;
    IdleLook idle_look;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

void rewalk_all(Cache& c) {
    for (auto& [path, project] : c.projects) {
        project->rewalk = true;
    }
}

void note(Project& p, const Watcher& w, const FolderEvent& event) {
    if (event.name.empty()) {
        p.rewalk = true; // the folder itself changed, went away or lost its watch
        return;
    }
    // Folders count as entries too, also those never listed.
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        ++p.created;
    }
    if ((event.mask & IN_ISDIR) != 0) {
        // Folders past the depth limit or with a skipped name are never listed.
        if (w.depth < walk_max_depth && !is_skipped_folder(event.name)) {
            p.rewalk = true;
        }
        return;
    }
    if (p.rewalk) {
        return;
    }
    if (p.changed.size() >= max_changed) {
        p.rewalk = true;
        p.changed.clear();
        return;
    }
    std::string path = w.path;
    path += '/';
    path += event.name;
    p.changed.insert(std::move(path));
}

void route(Cache& c, const FolderEvent& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        rewalk_all(c);
        return;
    }
    const auto found = c.watchers.find(event.wd);
    if (found == c.watchers.end()) {
        return; // a watch already dropped
    }
    for (const Watcher& w : found->second) {
        note(*w.project, w, event);
    }
    if ((event.mask & IN_IGNORED) != 0) {
        for (const Watcher& w : found->second) {
            w.project->wds.erase(event.wd);
        }
        c.watchers.erase(found);
    }
}

// Drops the project's watchers, all of them or those of walks before `keep`.
void drop_watchers(Cache& c, Project& p, std::optional<std::uint64_t> keep) {
    for (auto it = p.wds.begin(); it != p.wds.end();) {
        const auto found = c.watchers.find(*it);
        if (found == c.watchers.end()) {
            it = p.wds.erase(it);
            continue;
        }
        auto& list = found->second;
        std::erase_if(list, [&](const Watcher& w) {
            return w.project == &p && (!keep || w.generation != *keep);
        });
        const bool still_ours = std::any_of(list.begin(), list.end(),
                                            [&](const Watcher& w) { return w.project == &p; });
        if (list.empty()) {
            c.watches->remove(*it);
            c.watchers.erase(found);
        }
        it = still_ours ? std::next(it) : p.wds.erase(it);
    }
}

void forget_idle(Cache& c, const Project* self, Clock::time_point now, Clock::duration idle) {
    for (auto& [path, project] : c.projects) {
        if (project.get() == self || !idle_since(project->asked, now, idle) ||
            project->wds.empty()) {
            continue;
        }
        // A project being walked right now is not idle.
        const std::unique_lock work(project->work, std::try_to_lock);
        if (work) {
            drop_watchers(c, *project, std::nullopt);
            project->valid = false;
            project->changed.clear();
        }
    }
}

// Takes in every queued event. Holds the cache's mutex.
void drain(Cache& c, const Project* self) {
    if (!c.watches) {
        return;
    }
    if (c.watches->mounts_changed() ||
        !c.watches->drain([&](const FolderEvent& event) { route(c, event); })) {
        rewalk_all(c);
    }
    const auto now = Clock::now();
    if (idle_look_due(c.idle_look, now)) {
        forget_idle(c, self, now, forget_idle_after);
    }
}

Project& project_for(Cache& c, const std::string& root) {
    const std::scoped_lock lock(c.mutex);
    auto& slot = c.projects[root];
    if (!slot) {
        slot = std::make_unique<Project>();
    }
    slot->asked = Clock::now();
    return *slot;
}

bool same_root(const Project& p, const struct stat& st) {
    return st.st_dev == p.root_device && st.st_ino == p.root_inode;
}

// The last answer brought up to date from the changed entries, or none when only a walk can
// tell: the entry that held the newest time is gone or older now, so another may lead.
std::optional<WalkResult> update(WalkResult tree, const std::set<std::string>& changed) {
    struct stat st {};
    if (tree.newest.found) {
        if (::lstat(tree.newest.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
            earlier(st.st_mtim, tree.newest.time)) {
            return std::nullopt;
        }
        tree.newest.time = st.st_mtim;
    }
    for (const std::string& path : changed) {
        // An entry that is a folder now has an event of its own that decides about a walk.
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            tree.newest.offer(st.st_mtim)) {
            tree.newest.path = path;
        }
    }
    return tree;
}

// A walk that watches every folder it lists before listing it, so that no change during the walk
// is lost: it shows in the walk or raises an event for the next call. Holds `p.work`.
std::optional<std::chrono::system_clock::time_point> walk_watched(Cache& c, Project& p,
                                                                  const std::string& root) {
    std::uint64_t generation = 0;
    bool watching = false;
    {
        const std::scoped_lock lock(c.mutex);
        ++c.walks;
        generation = ++p.generation;
        watching = !p.capped && Clock::now() >= p.watch_again;
        if (watching && !c.watches) {
            c.watches = FolderWatches::open();
        }
        watching = watching && c.watches.has_value();
    }
    bool refused = false;
    bool root_watched = false;
    struct stat root_st {};
    const FolderVisitor watch = [&](int fd, const std::string& path, int depth) {
        if (refused || (depth == 0 && ::fstat(fd, &root_st) != 0)) {
            refused = true;
            return;
        }
        // The mutex is held from adding the watch to routing it, so no event of it goes astray.
        const std::scoped_lock lock(c.mutex);
        const bool room = c.watchers.size() < std::min(c.watch_limit, c.watches->budget());
        const int wd = room ? c.watches->add(fd) : -1;
        if (wd < 0) {
            refused = true;
            return;
        }
        c.watchers[wd].push_back({&p, generation, path, depth});
        p.wds.insert(wd);
        root_watched = root_watched || depth == 0;
    };
    WalkResult result = walk_tree(root, watching ? watch : FolderVisitor());

    const std::scoped_lock lock(c.mutex);
    p.valid = watching && !refused && root_watched && !result.capped;
    if (c.watches) {
        drop_watchers(c, p, p.valid ? std::optional(generation) : std::nullopt);
    }
    p.capped = result.capped;
    if (watching && refused) {
        p.watch_again = Clock::now() + refused_pause;
    }
    p.root_device = root_st.st_dev;
    p.root_inode = root_st.st_ino;
    p.tree = std::move(result);
    return time_of(p.tree.newest);
}

} // namespace

std::optional<std::chrono::system_clock::time_point>
latest_activity(const std::filesystem::path& folder) {
    Cache& c = cache();
    const std::string root = folder.string();
    Project& p = project_for(c, root);
    const std::scoped_lock work(p.work);
    // The root's path may lead elsewhere now (a link or a parent folder swapped) without any
    // event below it.
    struct stat root_st {};
    const bool root_found = ::stat(root.c_str(), &root_st) == 0;
    std::set<std::string> changed;
    WalkResult tree;
    std::size_t created = 0;
    {
        const std::scoped_lock lock(c.mutex);
        drain(c, &p);
        const bool usable = p.valid && !p.rewalk && root_found && same_root(p, root_st);
        if (usable && p.changed.empty()) {
            return time_of(p.tree.newest);
        }
        if (usable && p.tree.entries + p.created <= walk_max_entries) {
            changed = std::move(p.changed);
            tree = p.tree;
            created = p.created;
        }
        p.changed.clear();
        p.rewalk = false;
        p.created = 0;
    }
    if (!changed.empty()) {
        if (auto updated = update(std::move(tree), changed)) {
            const std::scoped_lock lock(c.mutex);
            p.tree = std::move(*updated);
            p.tree.entries += created;
            return time_of(p.tree.newest);
        }
    }
    return walk_watched(c, p, root);
}

ActivityCacheCounters activity_cache_counters() {
    Cache& c = cache();
    const std::scoped_lock lock(c.mutex);
    drain(c, nullptr); // folders removed since give their watches back
    return {c.walks, c.watchers.size()};
}

void limit_activity_watches(std::size_t limit) {
    Cache& c = cache();
    const std::scoped_lock lock(c.mutex);
    c.watch_limit = limit;
    for (auto& [path, project] : c.projects) {
        project->watch_again = {};
    }
}

void forget_idle_activity(std::chrono::steady_clock::duration idle) {
    Cache& c = cache();
    const std::scoped_lock lock(c.mutex);
    drain(c, nullptr);
    forget_idle(c, nullptr, Clock::now(), idle);
}

} // namespace pilloscope
