// The newest change anywhere in a project: a bounded walk that costs one stat per file and
// none per folder (the folder's type comes from the directory entry itself).

#include "loop_walk_tree.hpp"

#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pilloscope {
namespace {

constexpr std::array<std::string_view, 6> skipped_folders = {".git",   ".next",  ".turbo",
                                                             "target", ".cache", "node_modules"};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Subfolders are opened without following links, so a link swapped in for a folder between
// listing and opening is never walked.
Dir open_folder(const std::string& path, bool follow_links) {
    // O_NOFOLLOW makes opening a link fail, so the link is skipped like an unreadable folder.
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    // On success the DIR owns the descriptor and closedir closes it; on failure the descriptor is
    // closed here and an empty Dir is returned.
    if (dir == nullptr) {
        ::close(fd);
    }
    return Dir(dir);
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += '/';
    path += name;
    return path;
}

struct Pending {
    std::string path;
    int depth = 0;
};

} // namespace

bool is_skipped_folder(std::string_view name) {
    for (std::string_view skipped : skipped_folders) {
        if (name == skipped) {
            return true;
        }
    }
    return false;
}

bool Newest::offer(const timespec& t) {
    // An equal time returns false, so the entry found first keeps the lead.
    if (found && !earlier(time, t)) {
        return false;
    }
    time = t;
    found = true;
    return true;
}

WalkResult walk_tree(const std::string& root, const FolderVisitor& visit) {
    WalkResult result;
    // A stack gives a depth-first order, so which of two equally new files is kept depends on
    // listing order.
    std::vector<Pending> stack{{root, 0}};
    bool is_root = true;
    while (!stack.empty()) {
        Pending current = std::move(stack.back());
        stack.pop_back();
        // Only the first folder opened, the root, follows links.
        const Dir dir = open_folder(current.path, std::exchange(is_root, false));
        if (!dir) {
            continue;
        }
        const int dir_fd = ::dirfd(dir.get());
        if (visit) {
            // The visitor runs before readdir, so a watch it adds already covers the listing.
            visit(dir_fd, current.path, current.depth);
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // Entries are counted before their type is known, folders included. At entry 300,001
            // the count is clamped to 300,000 and the partial result is returned as capped.
            if (++result.entries > walk_max_entries) {
                result.entries = walk_max_entries;
                result.capped = true;
                return result;
            }
            struct stat st {};
            bool stated = false;
            bool is_folder = entry->d_type == DT_DIR;
            // File systems that leave d_type unknown cost one fstatat here, which the stat below
            // reuses through `stated`; an entry that fails it stays counted but is skipped.
            if (entry->d_type == DT_UNKNOWN) {
                if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                stated = true;
                is_folder = S_ISDIR(st.st_mode);
            }
            if (is_folder) {
                // The root is depth 0, so folders down to depth 6 are listed and the subfolders of
                // a depth-6 folder are not.
                if (current.depth < walk_max_depth && !is_skipped_folder(name)) {
                    stack.push_back({join(current.path, name), current.depth + 1});
                }
                continue;
            }
            // Links are not followed, so a link adds its own modification time.
            if ((stated || ::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) &&
                result.newest.offer(st.st_mtim)) {
                result.newest.path = join(current.path, name);
            }
        }
    }
    return result;
}

std::optional<std::chrono::system_clock::time_point> time_of(const Newest& newest) {
    if (!newest.found) {
        return std::nullopt;
    }
    using namespace std::chrono;
    // The nanoseconds are cut to system_clock's precision.
    return system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(newest.time.tv_sec) + nanoseconds(newest.time.tv_nsec)));
}

} // namespace pilloscope
