#pragma once
// File access for paths that come from outside: regular files only (a FIFO or a device never
// blocks a refresh), and whole-file replacement that never leaves a half-written file behind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace pilloscope {

// The whole content of a regular file (symbolic links followed). Fails with the system's error
// (std::errc::no_such_file_or_directory for a missing file, std::errc::invalid_argument for
// something that is not a regular file).
[[nodiscard]] std::expected<std::string, std::error_code>
read_file_bytes(const std::filesystem::path& path);

// The first `head` bytes of a regular file (all of it when shorter), the bytes of each span, and
// its bytes from `offset` to its end (none past the end; a span is cut at it), read through one
// opening, so that all are of the same file: the one the device and inode name, which the caller
// compares with what it looked at by path.
struct FileSpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
struct FileEnds {
    dev_t device = 0;
    ino_t inode = 0;
    std::string head;
    std::vector<std::string> spans; // in the order asked for
    std::string rest;
};
[[nodiscard]] std::expected<FileEnds, std::error_code>
read_file_ends(const std::filesystem::path& path, std::uint64_t head, std::uint64_t offset,
               std::span<const FileSpan> spans = {});

// The program's own state files (config.json, dismissed.json, layout.json) are read on every
// refresh; one larger than this is not the program's and counts as unreadable.
inline constexpr std::uint64_t state_file_limit = 4 * 1024 * 1024;

// As read_file_bytes, but a file larger than state_file_limit (also one that grows past it
// while being read) fails with std::errc::file_too_large after reading at most that much.
[[nodiscard]] std::expected<std::string, std::error_code>
read_state_file(const std::filesystem::path& path);

// As read_file_bytes, but none also when the content is not valid UTF-8.
[[nodiscard]] std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// The last `n` bytes of a regular file (all of it when shorter), decoded leniently: a character
// cut at the seek point becomes U+FFFD. None when it cannot be opened, sized or read.
[[nodiscard]] std::optional<std::string> read_tail(const std::filesystem::path& path,
                                                   std::uint64_t n);

// The HOME variable; "." when it is unset or not valid UTF-8.
[[nodiscard]] std::filesystem::path home();

// The modification time in milliseconds since the epoch (symbolic links followed); none when it
// cannot be read or lies before the epoch.
[[nodiscard]] std::optional<std::int64_t> mtime_ms(const std::filesystem::path& path);

// Milliseconds since the epoch from the system clock; 0 when the clock reads earlier.
[[nodiscard]] std::int64_t now_ms();

enum class KeepMode { no, yes };

// The file that replacing `path` must replace: when `path` is a symbolic link (also a chain of
// them) to an existing file, that file, so that a link into a dotfiles repository stays a link;
// otherwise `path` itself (a dangling link is replaced like a missing file).
[[nodiscard]] std::filesystem::path write_target(const std::filesystem::path& path);

// Replaces write_target(path) by writing `content` to a fresh temporary file beside it
// (created exclusively, never through a link planted at its name) and renaming it over the
// target. With KeepMode::yes the new file gets the permission bits of the file it replaces. The
// error text is the system's description of the step that failed, naming `path` (never the
// temporary file); the original file is then untouched.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                                            std::string_view content,
                                                            KeepMode keep_mode = KeepMode::yes);

// Writes `content` to a new file at `path` (O_CREAT|O_EXCL|O_NOFOLLOW), with exactly `mode`
// when given, else the usual 0666 less the umask. The file is removed again on failure.
[[nodiscard]] std::expected<void, std::string>
write_new_file(const std::filesystem::path& path, std::string_view content,
               std::optional<unsigned> mode = std::nullopt);

} // namespace pilloscope
