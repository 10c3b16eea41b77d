#pragma once
// Unpacking of update archives: gzip-compressed tar only, and only entries that stay inside
// the target folder.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace pilloscope::updating {

// How much an update may unpack to: far above any release, so that only a broken or hostile
// archive meets them. Files count by their declared size and by the bytes actually written.
struct UnpackLimits {
    std::int64_t max_bytes = std::int64_t{1} << 30;
    std::int64_t max_entries = 100'000;
};

// Unpacks the gzip tar in `archive` into the existing, empty folder `target`. Refused, with a
// text naming the entry: absolute paths, ".." components, symbolic or hard links that lead
// out of the top-level folder they lie in (the tree that becomes the program's folder; a link
// to the folder above it leads out too, and so does one that climbs above it through its name
// or another link, since the tree will be named otherwise), anything but folders, regular files and
// links (devices, FIFOs, sockets), and set-user-id or set-group-id bits. Permission bits are the
// archive's masked by the umask, never group- or world-writable, with the owner's rw (files) or rwx
// (folders) added, so that the tree can always be exchanged and removed; owners are not kept.
// Anything that is not a gzip tar, or is cut short, fails with the archive reader's text; a full
// disk or a read-only file system with a text that says so and names `shown_folder` (`target`
// when empty). On
// failure `target` may hold part of the archive; the caller removes it.
[[nodiscard]] std::expected<void, std::string>
unpack_tar_gz(std::span<const std::uint8_t> archive, const std::filesystem::path& target,
              const UnpackLimits& limits = {}, const std::filesystem::path& shown_folder = {});

} // namespace pilloscope::updating
