/*
 * Builds the list of project folders: the configured projects first, then children of each scan
 * root whose .loop/nohup.out log was changed within recent_hours. Scan entries that begin with "~"
 * are expanded against HOME. Discovered paths are sorted by their lower-cased form.
 * all_project_paths appends them after the configured projects and skips any path already listed,
 * so each path appears once.
 */
#include "pilloscope/list/discovery.hpp"

#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace pilloscope {
namespace {

// Scales whole seconds to nanoseconds, both for log times and for the recency window.
constexpr std::int64_t nanos_per_second = 1'000'000'000;

// Ties on the lower-cased key keep scan order, because the sort below is stable.
struct Candidate {
    std::string key; // lower-cased path: the sort key
    std::string path;
};

// Not clamped, so a time before the epoch gives a negative count.
std::int64_t nanos_since_epoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The log's modification time in nanoseconds, links followed; none when it cannot be read.
std::optional<std::int64_t> log_mtime_ns(const std::string& child) {
    struct stat st {};
    const std::string log = child + "/.loop/nohup.out";
    if (::stat(log.c_str(), &st) != 0) {
        return std::nullopt;
    }
    // Saturating math pins a far-future mtime at the int64 limit instead of wrapping; for example,
    // tv_sec 10^10 times 10^9 is 10^19, which is past the range.
    return sat_add(sat_mul(static_cast<std::int64_t>(st.st_mtim.tv_sec), nanos_per_second),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec));
}

// Adds the children of `root` whose log is recent. Only the root is listed; children are never
// descended into, so a link cycle below a root costs one failed stat.
void add_recent_children(const std::string& root, std::int64_t now_ns, std::int64_t window_ns,
                         std::vector<Candidate>& out) {
    std::error_code error;
    // The error-code form makes a missing or unreadable root add nothing instead of throwing.
    std::filesystem::directory_iterator it(root, error);
    if (error) {
        return;
    }
    // A root given as "/srv/" yields "/srv/name" rather than "/srv//name".
    const std::string prefix = root.ends_with('/') ? root : root + '/';
    // The first failure ends this root's listing, and children already added are kept.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return;
        }
        const std::string child = prefix + it->path().filename().native();
        const auto mtime = log_mtime_ns(child);
        if (!mtime) {
            continue;
        }
        // A log stamped after now counts as recent. Otherwise its age may equal the window: with a
        // 2h window, an age of exactly 2h still qualifies.
        if (*mtime > now_ns || sat_sub(now_ns, *mtime) <= window_ns) {
            std::string text = decode_lenient(child);
            out.push_back({to_lower(text), std::move(text)});
        }
    }
}

// "a/b//" becomes "a/b", so it matches a discovered path; "/" alone becomes empty.
std::string without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

std::string scan_home() {
    const char* value = std::getenv("HOME");
    // An unset or non-UTF-8 HOME gives an empty home, so "~/x" becomes "/x".
    if (value == nullptr || !is_valid_utf8(value)) {
        return {};
    }
    return value;
}

// Only the "~" itself is replaced and the rest is appended unchanged: "~/code" with home "/h"
// gives "/h/code".
std::string scan_root(std::string_view entry, std::string_view home) {
    if (!entry.starts_with('~')) {
        return std::string(entry);
    }
    std::string root(home);
    root += entry.substr(1);
    return root;
}

std::vector<std::string> discover(const Config& config, std::chrono::system_clock::time_point now) {
    const std::string home = scan_home();
    const std::int64_t now_ns = nanos_since_epoch(now);
    // A negative recent_hours counts as 0; for example, 24 hours gives 86,400,000,000,000 ns.
    const std::int64_t window_ns =
        sat_mul(sat_mul(std::max<std::int64_t>(config.recent_hours, 0), 3600), nanos_per_second);

    std::vector<Candidate> found;
    for (const std::string& entry : config.scan) {
        add_recent_children(scan_root(entry, home), now_ns, window_ns, found);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });

    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (Candidate& candidate : found) {
        // Drops a path only when it directly follows the same path; all_project_paths filters
        // again through a set.
        if (paths.empty() || paths.back() != candidate.path) {
            paths.push_back(std::move(candidate.path));
        }
    }
    return paths;
}

// Reads the clock once, so every recency check in one listing compares against the same instant.
std::vector<std::string> all_project_paths(const Config& config) {
    return all_project_paths(config, std::chrono::system_clock::now());
}

std::vector<std::string> all_project_paths(const Config& config,
                                           std::chrono::system_clock::time_point now) {
    std::vector<std::string> paths;
    paths.reserve(config.projects.size());
    for (const std::string& project : config.projects) {
        paths.push_back(without_trailing_slashes(project));
    }
    // Configured entries come first, so a discovered duplicate of one is skipped rather than
    // moved.
    std::unordered_set<std::string> listed(paths.begin(), paths.end());
    for (std::string& path : discover(config, now)) {
        if (listed.insert(path).second) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

} // namespace pilloscope
