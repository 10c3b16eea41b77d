#pragma once
// What stat tells of a path without reading it, and when such facts can be trusted to show the
// next change: a change within the clock tick of the look could leave identical facts behind.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pilloscope {

// A missing path is a state of its own. The birth time tells a file deleted and written again
// from the old one when its inode number comes back; it stays zero where the file system keeps
// none.
struct FileFacts {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    timespec birth{};

    bool operator==(const FileFacts& other) const;
    // Device, inode and birth time: the same file, whatever was done to its content.
    [[nodiscard]] bool same_file(const FileFacts& other) const;
};

// With FolderFacts::identity a folder is known by its identity alone: a .git folder's own times
// move with every lock file git makes in it, while only what it is matters.
enum class FolderFacts { identity, content };

// Links followed. None when the path cannot be looked at (anything but present or missing).
[[nodiscard]] std::optional<FileFacts> facts_of(const std::string& path,
                                                FolderFacts folders = FolderFacts::content);

// The moment file times must lie before: the clock now less `margin`. Read it before looking at
// the files, so that a change made while they are looked at is newer than it.
[[nodiscard]] timespec settle_cutoff(std::chrono::nanoseconds margin);

// Missing, or changed last before the cutoff. Only the change time counts: every write sets it
// to the clock, while the modification time can be set to any moment (a clock ahead, touch -d),
// so a time in the future says nothing of the next change.
[[nodiscard]] bool settled_before(const FileFacts& facts, const timespec& cutoff);

} // namespace pilloscope
