/*
 * Finds the installed program folder and prepares the place beside it where an update is unpacked.
 * installed_root and check_replaceable decide whether the running copy may update itself;
 * make_unpack_folder creates a unique, flock-locked folder in the same parent so its tree can
 * later be renamed over root; remove_update_leftovers deletes such folders nobody holds locked;
 * unpacked_tree checks what an archive unpacked to.
 */
#include "pilloscope/updater/install_tree.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "pilloscope/updater/disk_texts.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

std::optional<dev_t> device_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_dev;
}

// Unpack folders are named after the folder they sit beside, so that nothing else there is
// ever taken for one.
std::string unpack_prefix(const fs::path& root) {
    // For a root named app this gives .app-update-, to which mkdtemp appends six characters.
    return fmt::format(".{}-update-", root.filename().string());
}

// An exclusive lock on a folder, or nothing when another holder has it.
UniqueFd lock_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // LOCK_NB makes a held lock fail at once instead of waiting; the lock lasts as long as the
    // returned descriptor stays open.
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fd.reset();
    }
    return fd;
}

} // namespace

std::expected<fs::path, std::string> installed_root(const fs::path& program) {
    // For /p/lib/x/bin/pilloscope the root is /p/lib/x, accepted only with that file name, inside
    // bin, and with the install marker in root.
    const fs::path root = program.parent_path().parent_path();
    std::error_code error;
    if (program.filename() == "pilloscope" && program.parent_path().filename() == "bin" &&
        fs::is_regular_file(root / install_marker, error)) {
        return root;
    }
    return std::unexpected(fmt::format(
        "{} is not in a program folder of its own (only a copy laid out by the install step, "
        "in <prefix>/lib/pilloscope, can update itself)",
        program.string()));
}

std::expected<void, std::string> check_replaceable(const fs::path& root) {
    const fs::path parent = root.parent_path();
    // Both the parent, whose entries the swap changes, and root itself must be writable and
    // searchable by this user.
    for (const auto& [folder, needs] :
         {std::pair{parent, W_OK | X_OK}, std::pair{root, W_OK | X_OK}}) {
        if (::access(folder.c_str(), needs) != 0) {
            const int error = errno;
            if (auto refused = disk_refusal(error, folder)) {
                return std::unexpected(std::move(*refused));
            }
            return std::unexpected(fmt::format(
                "Pilloscope can't update itself: you don't have permission to write to {} ({}). "
                "Install the update as the user who installed Pilloscope.",
                folder.string(), std::strerror(error)));
        }
    }
    return {};
}

std::expected<UnpackFolder, std::string> make_unpack_folder(const fs::path& root) {
    std::string pattern = (root.parent_path() / (unpack_prefix(root) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int error = errno;
        if (auto refused = disk_refusal(error, root.parent_path())) {
            return std::unexpected(std::move(*refused));
        }
        return std::unexpected(fmt::format("could not make a folder beside {} to unpack into: {}",
                                           root.string(), std::strerror(error)));
    }
    UnpackFolder folder{fs::path(pattern), lock_folder(pattern)};
    std::error_code error;
    // Each refusal removes the folder this call just created, so a failed attempt leaves nothing
    // beside root.
    if (!folder.lock) {
        fs::remove_all(folder.path, error);
        return std::unexpected(
            fmt::format("could not lock the unpack folder {}", folder.path.string()));
    }
    // The unpacked tree must later be renamed over root, which works only within one file system,
    // so a folder on another device is removed and refused.
    if (device_of(folder.path) != device_of(root)) {
        fs::remove_all(folder.path, error);
        return std::unexpected("temp directory is not on the same mount point as the app");
    }
    return folder;
}

UniqueFd lock_unpack_folder(const fs::path& folder) {
    return lock_folder(folder);
}

void remove_update_leftovers(const fs::path& root) {
    const std::string prefix = unpack_prefix(root);
    std::error_code error;
    std::vector<fs::path> found;
    // Names are gathered first and removed after the listing ends, so the folder is not changed
    // while it is being iterated.
    for (fs::directory_iterator it(root.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix) &&
            fs::is_directory(it->symlink_status(error))) {
            found.push_back(it->path());
        }
    }
    for (const auto& folder : found) {
        // Held while an install runs or waits for its program to start.
        if (const UniqueFd lock = lock_folder(folder)) {
            fs::remove_all(folder, error);
        }
    }
}

std::expected<fs::path, std::string> unpacked_tree(const fs::path& unpack_folder) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(unpack_folder, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) {
        return std::unexpected(error.message());
    }
    // The archive must unpack to exactly one real folder, not a symlink to one, with nothing
    // beside it.
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries.front(), error))) {
        return std::unexpected("the update archive does not hold exactly one top-level folder");
    }
    const fs::path tree = entries.front();
    const auto program = fs::symlink_status(tree / installed_program, error);
    // The tree must hold an executable program file and the install marker, both regular files
    // rather than links.
    if (!fs::is_regular_file(program) ||
        (program.permissions() & fs::perms::owner_exec) == fs::perms::none ||
        !fs::is_regular_file(fs::symlink_status(tree / install_marker, error))) {
        return std::unexpected(
            fmt::format("the update archive does not hold a Pilloscope folder (no {} or {})",
                        installed_program, install_marker));
    }
    return tree;
}

} // namespace pilloscope::updating
