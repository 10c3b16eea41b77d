#pragma once
// The exchange of the program's folder with a new tree, in one step where the file system can,
// so that at no moment is there no program in place.

#include <unistd.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace pilloscope::updating {

using PathPair =
    std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

// renameat2(2) with RENAME_EXCHANGE.
[[nodiscard]] std::error_code system_exchange(const std::filesystem::path& a,
                                              const std::filesystem::path& b);
// rename(2).
[[nodiscard]] std::error_code system_rename(const std::filesystem::path& from,
                                            const std::filesystem::path& to);
// What flushes one open file or folder: fsync(2), or a stand-in that tests watch.
using SyncFd = std::function<int(int fd)>;

// `sync` of every file and folder of `tree`, of `tree` and of the folder that holds it, without
// following links.
[[nodiscard]] std::error_code flush_tree(const std::filesystem::path& tree,
                                         const SyncFd& sync = ::fsync);

// The file operations of a swap; tests put faults in.
struct SwapOps {
    PathPair exchange = system_exchange;
    PathPair rename = system_rename;
    std::function<std::error_code(const std::filesystem::path&)> flush =
        [](const std::filesystem::path& tree) { return flush_tree(tree); };
};

// Whether an exchange failed because the kernel or file system does not offer it, the one
// case in which two renames stand in.
[[nodiscard]] bool exchange_unsupported(std::error_code error);

// Puts `new_tree` in place of `root` and returns where the previous tree now lies: at
// `new_tree` after an exchange; after two renames at `aside` (a free path beside `new_tree`),
// with the previous tree put back when the second one fails. Errors: "Failed to move the new
// app into place: <reason>", or, when putting it back fails too, "failed to install the update
// and to restore the previous app, which was left at <aside>". Removes nothing.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
swap_in(const std::filesystem::path& root, const std::filesystem::path& new_tree,
        const std::filesystem::path& aside, const SwapOps& ops);

} // namespace pilloscope::updating
