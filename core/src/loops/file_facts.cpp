#include "file_facts.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace pilloscope {
namespace {

bool before(const timespec& t, const timespec& cutoff) {
    return t.tv_sec < cutoff.tv_sec || (t.tv_sec == cutoff.tv_sec && t.tv_nsec < cutoff.tv_nsec);
}

} // namespace

bool FileFacts::operator==(const FileFacts& other) const {
    if (present != other.present) {
        return false;
    }
    return !present || (device == other.device && inode == other.inode && mode == other.mode &&
                        size == other.size && mtime.tv_sec == other.mtime.tv_sec &&
                        mtime.tv_nsec == other.mtime.tv_nsec &&
                        ctime.tv_sec == other.ctime.tv_sec && ctime.tv_nsec == other.ctime.tv_nsec);
}

std::optional<FileFacts> facts_of(const std::string& path, FolderFacts folders) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileFacts{};
        }
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode) && folders == FolderFacts::identity) {
        return FileFacts{true, st.st_dev, st.st_ino, st.st_mode, 0, {}, {}};
    }
    return FileFacts{true, st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, st.st_ctim};
}

timespec settle_cutoff(std::chrono::nanoseconds margin) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto cutoff_ns =
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - margin;
    const auto cutoff_s = std::chrono::floor<std::chrono::seconds>(cutoff_ns);
    return {static_cast<time_t>(cutoff_s.count()),
            static_cast<long>((cutoff_ns - cutoff_s).count())};
}

bool settled_before(const FileFacts& facts, const timespec& cutoff) {
    return !facts.present || (before(facts.mtime, cutoff) && before(facts.ctime, cutoff));
}

} // namespace pilloscope
