// The newest change anywhere in a project: a bounded walk that costs one stat per file and
// none per folder (the folder's type comes from the directory entry itself).

#include "pilloscope/loop_reading.hpp"

#include <array>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pilloscope {
namespace {

// A folder is queued only while its parent's depth is below this, so depth runs from 0 at the root
// to at most 6.
constexpr int max_depth = 6;
// Counts every entry listed, files and folders alike. Passing the limit ends the whole walk, but
// the newest time found so far is still returned.
constexpr std::size_t max_entries = 300'000;
// Matched only in the folder branch, at any depth; a file with one of these names is still
// stat'ed.
constexpr std::array<std::string_view, 6> skipped_folders = {".git",   ".next",  ".turbo",
                                                             "target", ".cache", "node_modules"};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Subfolders are opened without following links, so a link swapped in for a folder between
// listing and opening is never walked.
Dir open_folder(const std::string& path, bool follow_links) {
    // Links are followed only for the root.
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
    }
    return Dir(dir);
}

bool is_skipped(std::string_view name) {
    for (std::string_view skipped : skipped_folders) {
        if (name == skipped) {
            return true;
        }
    }
    return false;
}

struct Newest {
    bool found = false;
    timespec time{};

    // The first offer is always taken; after that, seconds are compared first and nanoseconds
    // break ties.
    void offer(const timespec& t) {
        if (!found || t.tv_sec > time.tv_sec ||
            (t.tv_sec == time.tv_sec && t.tv_nsec > time.tv_nsec)) {
            time = t;
            found = true;
        }
    }
};

struct Pending {
    std::string path;
    int depth = 0;
};

} // namespace

std::optional<std::chrono::system_clock::time_point>
latest_activity(const std::filesystem::path& folder) {
    Newest newest;
    std::size_t seen = 0;
    // A stack gives depth-first order, which does not change the result because only the maximum
    // is kept.
    std::vector<Pending> stack{{folder.string(), 0}};
    bool root = true;
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        // root is true only on the first pass, so only the starting folder may be reached through
        // a link.
        const Dir dir = open_folder(current.path, std::exchange(root, false));
        if (!dir) {
            continue;
        }
        const int dir_fd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (++seen > max_entries) {
                stack.clear();
                break;
            }
            struct stat st {};
            bool stated = false;
            bool is_folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                // A DT_UNKNOWN entry needs one stat to learn its type; that result is reused below
                // instead of a second stat.
                if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                stated = true;
                is_folder = S_ISDIR(st.st_mode);
            }
            if (is_folder) {
                if (current.depth < max_depth && !is_skipped(name)) {
                    std::string path = current.path;
                    path += '/';
                    path += name;
                    stack.push_back({std::move(path), current.depth + 1});
                }
                continue;
            }
            // Symlinks are not followed, so a link to a folder counts as a file with the link's
            // own mtime.
            if (stated || ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                newest.offer(st.st_mtim);
            }
        }
    }
    if (!newest.found) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // Duration conversion truncates any nanoseconds finer than the clock's tick.
    return system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(newest.time.tv_sec) + nanoseconds(newest.time.tv_nsec)));
}

} // namespace pilloscope
