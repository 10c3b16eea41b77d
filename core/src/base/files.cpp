/*
 * File reading and writing over raw POSIX descriptors. Every read goes through open_regular, which
 * opens without blocking and refuses anything but a regular file; read_all or read_at then fill a
 * string, and size limits are checked against both the stat size and the bytes actually read.
 * Writes never change an existing file in place: create_with makes a new file exclusively, sets
 * its mode, writes and syncs it, and removes it on any failure. replace_file builds on
 * create_with, writing a uniquely named temporary beside the real target and renaming it over.
 * Errors stay errno codes inside and become text naming the path only in the public functions.
 */
#include "pilloscope/base/files.hpp"

#include "pilloscope/base/unicode.hpp"
#include "pilloscope/posix/unique_fd.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pilloscope {
namespace {

// Must run right after the failing call, before anything else can change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Opens for reading without blocking on a FIFO, then insists on a regular file.
std::expected<UniqueFd, std::error_code> open_regular(const std::filesystem::path& path,
                                                      struct stat& st) {
    // O_NONBLOCK lets a FIFO with no writer open at once instead of hanging, O_CLOEXEC keeps the
    // descriptor out of spawned children, and O_NOCTTY stops a terminal device from becoming the
    // controlling terminal.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        return std::unexpected(last_error());
    }
    if (::fstat(file.get(), &st) != 0) {
        return std::unexpected(last_error());
    }
    // Directories, FIFOs and devices all surface as the same invalid_argument error.
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    return file;
}

// Appends what is left to read, stopping once `out` holds `cap` bytes or more.
bool read_all(int fd, std::string& out, std::uint64_t cap = UINT64_MAX) {
    char buffer[1 << 16];
    // The cap is checked only between reads, so `out` can pass it by up to one buffer: with cap
    // 100, one read of 65536 bytes ends the loop holding 65536.
    while (out.size() < cap) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Up to `n` bytes from `offset` on into `out`, straight into its buffer (tails are read on every
// refresh); fewer when the file ends first, as when it shrank meanwhile.
bool read_at(int fd, std::uint64_t offset, std::uint64_t n, std::string& out) {
    // Sized first so pread writes straight into the string's storage, then trimmed to what
    // arrived.
    out.resize(static_cast<std::size_t>(n));
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::pread(fd, out.data() + filled, out.size() - filled,
                                    static_cast<off_t>(offset + filled));
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            return false;
        }
    }
    out.resize(filled);
    return true;
}

std::string describe(std::string_view what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        // A short write is normal; the loop resumes from the first unwritten byte.
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Failure {
    const char* what;
    int error;
};

// write_new_file's steps; the failed step and its errno, for the caller to describe.
std::optional<Failure> create_with(const std::filesystem::path& path, std::string_view content,
                                   std::optional<unsigned> mode) {
    // Start private; the final mode is set before any content is written.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode ? (*mode & 0600) : 0666)));
    // O_EXCL with O_NOFOLLOW fails when anything, even a dangling symlink, already has the name,
    // so an existing file is never truncated or followed. With mode 0644 the file starts as 0600
    // less the umask, and fchmod then sets 0644.
    if (!file) {
        return Failure{"cannot create", errno};
    }
    // An explicit mode is what the caller asked for, whatever the umask; without one the umask
    // applies as for any new file.
    if ((mode && ::fchmod(file.get(), static_cast<mode_t>(*mode)) != 0) ||
        !write_all(file.get(), content) || ::fsync(file.get()) != 0) {
        // errno is saved before close and unlink can overwrite it; the partial file is then
        // removed, so the path never holds half the content.
        const int error = errno;
        (void)file.close();
        ::unlink(path.c_str());
        return Failure{"cannot write", error};
    }
    // close can report a deferred write error, so it is checked and the file removed as well.
    if (file.close() != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return Failure{"cannot write", error};
    }
    return std::nullopt;
}

// A regular file's bytes, failing with file_too_large beyond `limit` bytes (also when the file
// grows past it while being read, which one byte past the limit shows).
std::expected<std::string, std::error_code> read_regular(const std::filesystem::path& path,
                                                         std::uint64_t limit) {
    struct stat st {};
    auto file = open_regular(path, st);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto too_large = std::make_error_code(std::errc::file_too_large);
    // A file already over the limit is refused before a byte is read.
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        return std::unexpected(too_large);
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    // Reading up to limit + 1 catches a file that grew after fstat: limit 10, stat 8, 20 bytes now
    // present gives content longer than 10 and file_too_large. With no limit, + 1 would wrap to 0
    // and read nothing, so UINT64_MAX is passed as is.
    if (!read_all(file->get(), content, limit == UINT64_MAX ? limit : limit + 1)) {
        return std::unexpected(last_error());
    }
    if (content.size() > limit) {
        return std::unexpected(too_large);
    }
    return content;
}

} // namespace

std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path) {
    return read_regular(path, UINT64_MAX);
}

// All parts come from one descriptor, so head, spans and rest describe the same file, which device
// and inode identify. An offset past the end leaves rest empty, since reads there return end of
// file.
std::expected<FileEnds, std::error_code> read_file_ends(const std::filesystem::path& path,
                                                        std::uint64_t head, std::uint64_t offset,
                                                        std::span<const FileSpan> spans) {
    struct stat st {};
    auto file = open_regular(path, st);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    FileEnds ends;
    ends.device = st.st_dev;
    ends.inode = st.st_ino;
    if (!read_at(file->get(), 0, std::min(head, size), ends.head)) {
        return std::unexpected(last_error());
    }
    ends.spans.resize(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!read_at(file->get(), spans[i].offset, spans[i].size, ends.spans[i])) {
            return std::unexpected(last_error());
        }
    }
    // The seek sets where read_all starts; the pread calls before it do not move the file
    // position.
    if (::lseek(file->get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return std::unexpected(last_error());
    }
    ends.rest.reserve(static_cast<std::size_t>(size > offset ? size - offset : 0));
    if (!read_all(file->get(), ends.rest)) {
        return std::unexpected(last_error());
    }
    return ends;
}

// Same as read_file_bytes but bounded by state_file_limit.
std::expected<std::string, std::error_code> read_state_file(const std::filesystem::path& path) {
    return read_regular(path, state_file_limit);
}

// An unreadable file and one with invalid UTF-8 both give nullopt and cannot be told apart.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes || !is_valid_utf8(*bytes)) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<std::string> read_tail(const std::filesystem::path& path, std::uint64_t n) {
    struct stat st {};
    auto file = open_regular(path, st);
    if (!file) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Size 1000 with n 256 starts at 744 and reads 256 bytes; a smaller file is read whole. The
    // start may cut a multi-byte character, which goes to decode_lenient rather than being
    // refused.
    const std::uint64_t start = size > n ? size - n : 0;
    std::string bytes;
    if (!read_at(file->get(), start, size - start, bytes)) {
        return std::nullopt;
    }
    return decode_lenient(std::move(bytes));
}

// An unset or non-UTF-8 HOME falls back to the current folder.
std::filesystem::path home() {
    const char* value = std::getenv("HOME");
    if (value == nullptr || !is_valid_utf8(value)) {
        return ".";
    }
    return value;
}

std::optional<std::int64_t> mtime_ms(const std::filesystem::path& path) {
    struct stat st {};
    // Times before 1970 give nullopt. tv_sec 2 with tv_nsec 500000000 gives 2500.
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

std::int64_t now_ms() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // A clock set before 1970 reads as 0.
    return since < 0 ? 0 : static_cast<std::int64_t>(since);
}

std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::string_view content,
                                                std::optional<unsigned> mode) {
    if (const auto failed = create_with(path, content, mode)) {
        return std::unexpected(describe(failed->what, path, failed->error));
    }
    return {};
}

// For a symlink, replace_file writes to the file it points at instead of swapping the link for a
// regular file; a dangling or unresolvable link falls back to the path itself.
std::filesystem::path write_target(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        return path;
    }
    auto target = std::filesystem::canonical(path, error);
    return error ? path : target;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view content, KeepMode keep_mode) {
    // Shared by every call; with the pid it keeps temporary names apart across threads and
    // processes.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target = write_target(path);
    std::optional<unsigned> mode;
    if (keep_mode == KeepMode::yes) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            // Keeps permission bits plus setuid, setgid and sticky; a missing target leaves no
            // mode, so the umask applies.
            mode = st.st_mode & 07777;
        }
    }
    std::filesystem::path temp = target;
    // The temporary sits beside the target, e.g. "/a/b.json.tmp-1234-0", so rename stays within
    // one filesystem.
    temp += fmt::format(".tmp-{}-{}", ::getpid(), counter.fetch_add(1));
    // The user knows the file by its own name, not by the temporary one.
    if (const auto failed = create_with(temp, content, mode)) {
        return std::unexpected(describe(failed->what, path, failed->error));
    }
    // rename swaps the file in one step: readers see the old content or the new, never a mix.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::unexpected(describe("cannot replace", path, error));
    }
    return {};
}

} // namespace pilloscope
