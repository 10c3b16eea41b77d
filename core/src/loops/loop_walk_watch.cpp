#include "loop_walk_watch.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pilloscope {
namespace {

// Every change that can move the newest modification time of a non-folder entry: writes and
// truncation, time changes (also of a link's own times), entries appearing, vanishing or
// renamed, and the folder itself going away. Close after writing also catches some writes
// through memory maps. Entries already unlinked can no longer count, so they are left out.
constexpr std::uint32_t watched_events = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// File systems whose files other machines (or a user-space server) can change without an
// inotify event here: NFS, SMB, CIFS, SMB2, FUSE, 9P, Ceph, AFS (two), Coda, GFS2, OCFS2, Lustre.
constexpr std::array<unsigned long, 13> remote_file_systems = {
    0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x65735546, 0x01021997, 0x00C36400,
    0x5346414F, 0x6B414653, 0x73757245, 0x01161970, 0x7461636F, 0x0BD00BD0};

bool reports_every_change(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL;
    for (unsigned long remote : remote_file_systems) {
        if (type == remote) {
            return false;
        }
    }
    return true;
}

std::size_t watch_budget() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t limit = 0;
    // 8192 was the kernel's own default for years.
    return in >> limit ? limit / 2 : 8192 / 2;
}

} // namespace

std::optional<FolderWatches> FolderWatches::open() {
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    UniqueFd mounts(::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC));
    if (inotify.get() < 0 || mounts.get() < 0) {
        return std::nullopt;
    }
    FolderWatches watches(std::move(inotify), std::move(mounts), watch_budget());
    (void)watches.mounts_changed();
    return watches;
}

int FolderWatches::add(int folder_fd) const {
    if (!reports_every_change(folder_fd)) {
        return -1;
    }
    // Through the descriptor, so the watch sits on the very folder that is about to be listed
    // even if its path has been swapped since it was opened.
    const std::string path = "/proc/self/fd/" + std::to_string(folder_fd);
    return ::inotify_add_watch(inotify_.get(), path.c_str(), watched_events);
}

void FolderWatches::remove(int wd) const {
    (void)::inotify_rm_watch(inotify_.get(), wd);
}

bool FolderWatches::mounts_changed() const {
    pollfd probe{mounts_.get(), POLLPRI, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLERR | POLLPRI)) != 0;
}

bool FolderWatches::drain(const std::function<void(const FolderEvent&)>& on_event) const {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN;
        }
        if (got == 0) {
            return false;
        }
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event header;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            const char* name = buffer.data() + at + sizeof header;
            on_event({header.wd, header.mask, std::string_view(name, ::strnlen(name, header.len))});
            at += static_cast<ssize_t>(sizeof header + header.len);
        }
    }
}

} // namespace pilloscope
