/*
 * Unpacks a gzip-compressed tar held in memory into a folder on disk, refusing any entry that
 * could reach outside it. Each header is first checked for its path, set-id bits and link target,
 * then charged against entry and size limits by UnpackBudget. libarchive's disk writer then
 * creates the entry under `target` with a mode from unpacked_mode, while copy_data streams its
 * blocks and charges how far they reach. After the writer closes, folders libarchive made on its
 * own get their modes settled, and the symlinks of each top-level folder are resolved with
 * check_tree_links. Failures come back as text, with disk refusals naming `shown_folder`.
 */
#include "pilloscope/updater/safe_unpack.hpp"

#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>
#include <pilloscope/base/saturating.hpp>

#include "archive_handle.hpp"
#include "pilloscope/updater/disk_texts.hpp"
#include "tree_links.hpp"
#include "unpack_modes.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

// A relative path whose components never climb above the tree's root.
bool stays_inside(const fs::path& path) {
    // Empty and "." components do not count. For example "a/../b" goes to depths 1, 0, 1 and is
    // kept, while "a/../../b" reaches -1 and is refused.
    if (path.empty() || path.is_absolute()) {
        return false;
    }
    int depth = 0;
    for (const auto& part : path) {
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

// This is stricter than stays_inside: any ".." at all fails, even one that climbs back down.
bool no_parent_components(const fs::path& path) {
    for (const auto& part : path) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// The archive's top-level folder that an entry's path lies in: its first component.
fs::path top_of(const fs::path& path) {
    // For example "./app/bin" gives "app". A path with no real component gives an empty path.
    for (const auto& part : path) {
        if (part != "." && !part.empty()) {
            return part;
        }
    }
    return {};
}

// Whether `path` (from the archive's root) ends inside the top-level folder `top`, or at it,
// without ever climbing above it on the way: that tree becomes the program's folder, so a
// link to the folder that holds it would lead out.
bool stays_under(const fs::path& path, const fs::path& top) {
    // Depth 1 is `top` itself. Climbing back to the archive's root fails, and so does a first
    // component other than `top`. With top "app", "app/lib/../bin" passes (depths 1, 2, 1, 2),
    // while "app/..", "other/x" and "." fail.
    int depth = 0;
    for (const auto& part : path) {
        if (part == "..") {
            if (--depth < 1) {
                return false;
            }
        } else if (part != "." && !part.empty()) {
            if (++depth == 1 && part != top) {
                return false;
            }
        }
    }
    return depth >= 1;
}

// Every top-level folder is a tree that may become the program's folder.
std::expected<void, std::string> check_links(const fs::path& target) {
    std::error_code error;
    // symlink_status keeps a link to a folder from being treated as a tree. An error ends the loop
    // and is reported after it.
    for (fs::directory_iterator it(target, error), end; !error && it != end; it.increment(error)) {
        if (!fs::is_directory(it->symlink_status(error))) {
            continue;
        }
        if (auto checked = check_tree_links(it->path()); !checked) {
            return checked;
        }
    }
    if (error) {
        return std::unexpected(error.message());
    }
    return {};
}

std::string reader_error(archive* reader) {
    // libarchive may have no message set, in which case a general text stands in.
    const char* text = archive_error_string(reader);
    return text ? std::string(text) : std::string("the update archive could not be read");
}

// A writer's error: the disk's refusal in words that name `shown` when it is one.
std::string writer_error(archive* writer, const fs::path& shown) {
    // When disk_refusal recognises libarchive's errno, its wording is used; otherwise libarchive's
    // own message is.
    if (auto refused = disk_refusal(archive_errno(writer), shown)) {
        return *refused;
    }
    return reader_error(writer);
}

std::expected<void, std::string> check_entry(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name) {
        return std::unexpected("the update archive holds an entry without a name");
    }
    const fs::path path(name);
    if (path.is_absolute() || !no_parent_components(path) || !stays_inside(path)) {
        return std::unexpected(
            fmt::format("the update archive's entry {} leads out of its folder", name));
    }
    const auto mode = archive_entry_mode(entry);
    // Set-user and set-group id bits refuse the whole archive rather than being cleared.
    if ((mode & (S_ISUID | S_ISGID)) != 0) {
        return std::unexpected(
            fmt::format("the update archive's entry {} has a set-user or set-group id bit", name));
    }
    // Hard link targets are named from the archive's root, like entry paths. One must stay in the
    // same top-level folder as its entry. The early return matters because a hard link entry can
    // carry a regular file type and would otherwise pass the switch.
    if (const char* target = archive_entry_hardlink(entry)) {
        if (!stays_under(fs::path(target), top_of(path)) ||
            !no_parent_components(fs::path(target))) {
            return std::unexpected(
                fmt::format("the update archive's link {} leads out of its folder", name));
        }
        return {};
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return {};
    // A symlink target is relative to the entry's folder, so it is joined to that folder and
    // checked by text alone. With "app/bin/tool" -> "../lib/x", the path goes to depths 1, 2, 1,
    // 2, 3 and passes; with "../../x" it reaches depth 0 and fails. Links that pass through other
    // links are judged after unpacking by check_links.
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || fs::path(target).is_absolute() ||
            !stays_under(path.parent_path() / target, top_of(path))) {
            return std::unexpected(
                fmt::format("the update archive's link {} leads out of its folder", name));
        }
        return {};
    }
    // Devices, fifos, sockets and other special files are refused.
    default:
        return std::unexpected(
            fmt::format("the update archive's entry {} is not a file, folder or link", name));
    }
}

// Folders that no entry names are made by libarchive with its own mode; they follow the same
// rule as the named ones.
std::expected<void, std::string> settle_folder_modes(const fs::path& target, mode_t umask) {
    std::error_code error;
    // This iterator does not descend through folder symlinks, and symlink_status keeps links from
    // being changed. Each real folder gets unpacked_mode of its current permissions.
    for (fs::recursive_directory_iterator it(target, error), end; !error && it != end;
         it.increment(error)) {
        const auto status = it->symlink_status(error);
        if (!error && fs::is_directory(status)) {
            const auto mode = static_cast<mode_t>(status.permissions());
            fs::permissions(it->path(), fs::perms(unpacked_mode(mode, true, umask)), error);
        }
        if (error) {
            return std::unexpected(error.message());
        }
    }
    if (error) {
        return std::unexpected(error.message());
    }
    return {};
}

// What the entries so far unpack to, held against the limits: each entry's declared size as
// its header comes, and what its data reaches beyond that as it is written.
class UnpackBudget {
public:
    explicit UnpackBudget(const UnpackLimits& limits) : limits_(limits) {}

    // A negative declared size counts as zero. The entry is counted before the check, so entry
    // max_entries + 1 is the first one refused.
    std::expected<void, std::string> enter(la_int64_t declared) {
        entry_bytes_ = std::max<la_int64_t>(declared, 0);
        bytes_ = sat_add(bytes_, entry_bytes_);
        if (++entries_ > limits_.max_entries) {
            return std::unexpected(fmt::format(
                "the update archive holds more than {} entries, far more than a release",
                limits_.max_entries));
        }
        return within();
    }

    // Only data reaching past what this entry has already been charged adds to the total. For
    // example, with 100 declared, a block ending at 60 adds nothing; a block at offset 120 of size
    // 30 ends at 150, adds 50 and raises the charge to 150.
    std::expected<void, std::string> reach(la_int64_t end) {
        if (end > entry_bytes_) {
            bytes_ = sat_add(bytes_, end - entry_bytes_);
            entry_bytes_ = end;
        }
        return within();
    }

private:
    std::expected<void, std::string> within() const {
        if (bytes_ > limits_.max_bytes) {
            return std::unexpected(fmt::format(
                "the update archive unpacks to more than {} bytes, far more than a release",
                limits_.max_bytes));
        }
        return {};
    }

    UnpackLimits limits_;
    std::int64_t entries_ = 0;
    std::int64_t bytes_ = 0;
    // This is what the current entry has been charged so far, whether from its header or its data.
    la_int64_t entry_bytes_ = 0;
};

std::expected<void, std::string> copy_data(archive* reader, archive* writer, UnpackBudget& budget,
                                           const fs::path& shown) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) {
            return {};
        }
        if (read != ARCHIVE_OK) {
            return std::unexpected(reader_error(reader));
        }
        // The saturating add keeps a huge offset from wrapping. The budget is checked before the
        // write, so an over-limit block never reaches the disk.
        if (auto fits = budget.reach(sat_add(offset, static_cast<std::int64_t>(size))); !fits) {
            return fits;
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return std::unexpected(writer_error(writer, shown));
        }
    }
}

} // namespace

std::expected<void, std::string> unpack_tar_gz(std::span<const std::uint8_t> bytes,
                                               const fs::path& target, const UnpackLimits& limits,
                                               const fs::path& shown_folder) {
    const fs::path& shown = shown_folder.empty() ? target : shown_folder;
    ArchiveReader reader(archive_read_new());
    ArchiveWriter writer(archive_write_disk_new());
    if (!reader || !writer) {
        return std::unexpected("the archive reader could not be set up");
    }
    // Only gzip-compressed tar is accepted.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Our own checks come first; these keep libarchive from following a link planted by an
    // earlier entry and from climbing out by itself. The modes it sets are the ones we give.
    const int flags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                      ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                      ARCHIVE_EXTRACT_NO_OVERWRITE;
    // PERM applies the modes set below and TIME restores times. SECURE_SYMLINKS refuses to write
    // through an existing symlink, NODOTDOT refuses ".." paths, and NO_OVERWRITE leaves existing
    // files as they are.
    archive_write_disk_set_options(writer.get(), flags);
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return std::unexpected(reader_error(reader.get()));
    }
    // The umask is read once and applied to every entry and, later, to the settled folders.
    const mode_t umask = current_umask();
    UnpackBudget budget(limits);
    bool any = false;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return std::unexpected(reader_error(reader.get()));
        }
        // Every check and the budget charge happen before the writer sees the entry.
        if (auto checked = check_entry(entry); !checked) {
            return checked;
        }
        // An entry with no size set is charged nothing here; its data is still charged through
        // reach as it is copied.
        const la_int64_t declared =
            archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
        if (auto fits = budget.enter(declared); !fits) {
            return fits;
        }
        any = true;
        const std::string relative = archive_entry_pathname(entry);
        // Paths were checked relative to the archive's root and are only now placed under
        // `target`. Hard link targets, also named from the root, are moved under `target` the same
        // way.
        archive_entry_copy_pathname(entry, (target / relative).c_str());
        if (const char* link = archive_entry_hardlink(entry)) {
            archive_entry_copy_hardlink(entry, (target / link).c_str());
        }
        // Symlinks keep their own mode; files and folders get unpacked_mode's result.
        if (archive_entry_filetype(entry) != AE_IFLNK) {
            const bool folder = archive_entry_filetype(entry) == AE_IFDIR;
            archive_entry_set_perm(entry, unpacked_mode(archive_entry_perm(entry), folder, umask));
        }
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return std::unexpected(writer_error(writer.get(), shown));
        }
        if (auto copied = copy_data(reader.get(), writer.get(), budget, shown); !copied) {
            return copied;
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return std::unexpected(writer_error(writer.get(), shown));
        }
    }
    // libarchive can defer some folder modes and times until close, so a failure here is a write
    // failure.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return std::unexpected(writer_error(writer.get(), shown));
    }
    // An empty archive is refused only after the writer has closed; nothing was written.
    if (!any) {
        return std::unexpected("the update archive is empty");
    }
    if (auto settled = settle_folder_modes(target, umask); !settled) {
        return settled;
    }
    // Links are judged only once the whole tree exists, so a link through another link is followed
    // as it will resolve on disk.
    return check_links(target);
}

} // namespace pilloscope::updating
