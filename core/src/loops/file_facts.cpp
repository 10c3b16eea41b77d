/*
 * Reads a path's facts with one statx call that also asks for the birth time, and compares them
 * either as the same file (device, inode, birth) or as wholly equal (mode, size and times as
 * well). settle_cutoff and settled_before then judge whether facts taken after the cutoff was read
 * can stand for the next change: only a change time strictly before the cutoff counts. The cutoff
 * must be read before facts_of is called on the files it judges.
 */
#include "file_facts.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace pilloscope {
namespace {

// Strict comparison: a time equal to the cutoff is not before it.
bool before(const timespec& t, const timespec& cutoff) {
    return t.tv_sec < cutoff.tv_sec || (t.tv_sec == cutoff.tv_sec && t.tv_nsec < cutoff.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

timespec time_of(const statx_timestamp& t) {
    return {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

constexpr unsigned wanted = STATX_BASIC_STATS | STATX_BTIME;

FileFacts facts_from(const struct statx& st, FolderFacts folders) {
    const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
    // With identity, size and times stay zero, so two looks at the folder compare equal whatever
    // happened inside it.
    if (S_ISDIR(st.stx_mode) && folders == FolderFacts::identity) {
        return FileFacts{true, device, st.stx_ino, st.stx_mode, 0, {}, {}, {}};
    }
    // A file system that keeps no birth time leaves STATX_BTIME out of the mask, so birth stays
    // zero on both sides of a comparison.
    const timespec birth = (st.stx_mask & STATX_BTIME) != 0 ? time_of(st.stx_btime) : timespec{};
    return FileFacts{true,
                     device,
                     st.stx_ino,
                     st.stx_mode,
                     static_cast<off_t>(st.stx_size),
                     time_of(st.stx_mtime),
                     time_of(st.stx_ctime),
                     birth};
}

} // namespace

// Two missing paths are the same file; a missing path and a present one never are.
bool FileFacts::same_file(const FileFacts& other) const {
    return present == other.present &&
           (!present ||
            (device == other.device && inode == other.inode && same_time(birth, other.birth)));
}

bool FileFacts::operator==(const FileFacts& other) const {
    return same_file(other) &&
           (!present || (mode == other.mode && size == other.size &&
                         same_time(mtime, other.mtime) && same_time(ctime, other.ctime)));
}

std::optional<FileFacts> facts_of(const std::string& path, FolderFacts folders) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, wanted, &st) != 0) {
        // A missing path, or one whose parent is not a folder, is a fact of its own (present
        // false); any other error, such as no permission, gives none.
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileFacts{};
        }
        return std::nullopt;
    }
    return facts_from(st, folders);
}

timespec settle_cutoff(std::chrono::nanoseconds margin) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto cutoff_ns =
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - margin;
    // Flooring keeps the nanoseconds in range: now 5.1 s less a 0.3 s margin is 4.8 s, which gives
    // {4, 800000000}.
    const auto cutoff_s = std::chrono::floor<std::chrono::seconds>(cutoff_ns);
    return {static_cast<time_t>(cutoff_s.count()),
            static_cast<long>((cutoff_ns - cutoff_s).count())};
}

bool settled_before(const FileFacts& facts, const timespec& cutoff) {
    // A missing path counts as settled.
    return !facts.present || before(facts.ctime, cutoff);
}

} // namespace pilloscope
