/*
 * Swaps a new program tree in for the installed folder and flushes trees to disk. swap_in tries
 * one atomic exchange through the SwapOps hooks and, only when the exchange is unsupported, falls
 * back to moving root aside and the new tree in. Its result is where the previous tree now lies.
 */
#include "pilloscope/updater/folder_swap.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <pilloscope/posix/unique_fd.hpp>

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// Opens without following a final symlink; sync is passed in so a caller can replace fsync.
std::error_code flush_one(const fs::path& path, const SyncFd& sync = ::fsync) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || sync(fd.get()) != 0) {
        return last_error();
    }
    return {};
}

std::string failed_move(std::error_code error) {
    return fmt::format("Failed to move the new app into place: {}", error.message());
}

} // namespace

std::error_code system_exchange(const fs::path& a, const fs::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return last_error();
    }
    return {};
}

std::error_code system_rename(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return last_error();
    }
    return {};
}

std::error_code flush_tree(const fs::path& tree, const SyncFd& sync) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end;
         it.increment(error)) {
        const auto status = it->symlink_status(error);
        // Only regular files and folders are flushed; symlinks are skipped, since symlink_status
        // does not follow them.
        if (!error && (fs::is_regular_file(status) || fs::is_directory(status))) {
            error = flush_one(it->path(), sync);
        }
        if (error) {
            return error;
        }
    }
    if (error) {
        return error;
    }
    if ((error = flush_one(tree, sync))) {
        return error;
    }
    return flush_one(tree.parent_path(), sync);
}

// These errors are taken as the exchange being unsupported here; only they lead swap_in to the
// two-rename path.
bool exchange_unsupported(std::error_code error) {
    return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
           error == std::errc::operation_not_supported;
}

std::expected<fs::path, std::string> swap_in(const fs::path& root, const fs::path& new_tree,
                                             const fs::path& aside, const SwapOps& ops) {
    const std::error_code exchanged = ops.exchange(root, new_tree);
    if (!exchanged) {
        (void)flush_one(root.parent_path()); // the exchange is done; this only hastens it
        // After the exchange the new_tree path holds the previous tree, so that path is returned.
        return new_tree;
    }
    if (!exchange_unsupported(exchanged)) {
        return std::unexpected(failed_move(exchanged));
    }
    if (const auto error = ops.rename(root, aside)) {
        return std::unexpected(failed_move(error));
    }
    if (const auto error = ops.rename(new_tree, root); !error) {
        (void)flush_one(root.parent_path());
        return aside;
    } else if (ops.rename(aside, root)) {
        return std::unexpected(fmt::format(
            "failed to install the update and to restore the previous app, which was left at {}",
            aside.string()));
    } else {
        return std::unexpected(failed_move(error));
    }
}

} // namespace pilloscope::updating
