#pragma once
// The kernel side of the activity cache: one inotify instance for all watched folders, and a
// probe of the mount table, since a mount over a watched folder raises no inotify event.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "pilloscope/posix/unique_fd.hpp"

namespace pilloscope {

// One queued inotify event; `name` is empty for an event on the watched folder itself.
struct FolderEvent {
    int wd = -1;
    std::uint32_t mask = 0;
    std::string_view name;
};

class FolderWatches {
public:
    // None when the kernel refuses an inotify instance or /proc is missing.
    [[nodiscard]] static std::optional<FolderWatches> open();

    // Watches the open folder `folder_fd` for every change that can move the newest time of an
    // entry in it. -1 when the kernel refuses (the user's watch limit, for one) or when the
    // folder's file system may change without telling this machine's kernel.
    [[nodiscard]] int add(int folder_fd) const;
    void remove(int wd) const;

    // How many watches to hold at most: half the user's limit, which other programs share.
    [[nodiscard]] std::size_t budget() const { return budget_; }

    // True once after the mount table changed since the last call.
    [[nodiscard]] bool mounts_changed() const;

    // Hands every queued event to `on_event` without waiting. False when the queue could not
    // be read, so that events may be lost.
    [[nodiscard]] bool drain(const std::function<void(const FolderEvent&)>& on_event) const;

private:
    FolderWatches(UniqueFd inotify, UniqueFd mounts, std::size_t budget)
        : inotify_(std::move(inotify)), mounts_(std::move(mounts)), budget_(budget) {}

    UniqueFd inotify_;
    UniqueFd mounts_;
    std::size_t budget_;
};

} // namespace pilloscope
