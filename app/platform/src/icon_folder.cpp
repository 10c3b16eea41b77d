/*
 * Makes a folder for the tray's icon files for each run, marked as in use by an flock on a "lock"
 * file inside it, and sweeps away the folders of runs that no longer hold that lock. create makes
 * the folder under a hidden dot name, locks it, and only then renames it to its "tray-" name.
 * IconFolder owns the path and the lock, and removes the whole tree when it is destroyed or when
 * it is overwritten by a move.
 */
#include "pilloscope/platform/icon_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace pilloscope::platform {
namespace {

// Only entries whose names start with this are swept; create's hidden ".tray-" names match only
// after the rename.
constexpr std::string_view prefix = "tray-";
constexpr const char* lock_name = "lock";

// Errors are dropped, so removal is best effort.
void remove_tree(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

} // namespace

IconFolder::IconFolder(std::filesystem::path path, UniqueFd lock)
    : path_(std::move(path)), lock_(std::move(lock)) {}

// The moved-from object is left with an empty path, so its destructor removes nothing.
IconFolder::IconFolder(IconFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

IconFolder& IconFolder::operator=(IconFolder&& other) noexcept {
    if (this != &other) {
        // The folder this object held is deleted before it takes the other's.
        remove();
        path_ = std::exchange(other.path_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

IconFolder::~IconFolder() {
    remove();
}

void IconFolder::remove() {
    // An empty path means the object was moved from or its folder is already removed.
    if (!path_.empty()) {
        remove_tree(path_);
        path_.clear();
    }
    lock_.reset();
}

std::expected<IconFolder, std::string> IconFolder::create(const std::filesystem::path& parent) {
    auto failed = [&](std::string_view what) {
        return std::unexpected(fmt::format("cannot make a folder for the tray icons in {}: {}: {}",
                                           parent.native(), what, std::strerror(errno)));
    };
    // Made under a name the cleaner never looks at, and given its real name only once it is
    // locked, so a start that cleans up at the same moment cannot take it for a leftover.
    std::string pattern = (parent / ".tray-XXXXXX").native();
    if (!::mkdtemp(pattern.data())) {
        return failed("mkdtemp");
    }
    std::filesystem::path hidden = pattern;
    UniqueFd lock(::open((hidden / lock_name).c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        auto error = failed("lock");
        remove_tree(hidden);
        return error;
    }
    // Drops the leading dot, so ".tray-abc123" becomes "tray-abc123" in the same parent; the lock
    // stays held across the rename.
    std::filesystem::path named = parent / hidden.filename().native().substr(1);
    if (::rename(hidden.c_str(), named.c_str()) != 0) {
        auto error = failed("rename");
        remove_tree(hidden);
        return error;
    }
    return IconFolder(std::move(named), std::move(lock));
}

void remove_stale_icon_folders(const std::filesystem::path& parent) {
    std::error_code error;
    std::filesystem::directory_iterator entries(parent, error);
    if (error) {
        return;
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().native();
        if (!name.starts_with(prefix) || !entry.is_directory(error) || entry.is_symlink(error)) {
            continue;
        }
        UniqueFd lock(::open((entry.path() / lock_name).c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A lock file that is missing counts as stale, but one that cannot be opened for any other
        // reason leaves its folder alone.
        if (!lock && errno != ENOENT) {
            continue;
        }
        // Held while the folder goes, so a copy cannot take it back in between.
        if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            // The lock is held, so a running copy still uses this folder.
            continue;
        }
        remove_tree(entry.path());
    }
}

} // namespace pilloscope::platform
