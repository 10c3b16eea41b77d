#pragma once
// The program's own folder: how the running program finds it, what must hold before an
// update may replace it, and the unpack folders that updates make beside it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <pilloscope/posix/unique_fd.hpp>

namespace pilloscope::updating {

// The install step lays out <root>/bin/pilloscope and writes this marker at <root>; a
// program without it beside its bin/ folder is not in a folder of its own. (An earlier layout
// put another marker at the install prefix; it is never taken for one.)
inline constexpr std::string_view install_marker = ".pilloscope-folder";
inline constexpr std::string_view installed_program = "bin/pilloscope";

// The program's own folder, which holds `program` (the running program's real path) as
// <root>/bin/pilloscope beside the marker; an error saying that it is in none otherwise (a
// program run from its build folder).
[[nodiscard]] std::expected<std::filesystem::path, std::string>
installed_root(const std::filesystem::path& program);

// Why `root` cannot be replaced by this user, asked before anything is downloaded: the
// folder that holds it, or `root` itself, is not writable (the text names the permission).
[[nodiscard]] std::expected<void, std::string> check_replaceable(const std::filesystem::path& root);

// A fresh, private folder beside `root` (on its file system, never in a temporary folder),
// locked while `lock` is open so that a starting program leaves it alone.
struct UnpackFolder {
    std::filesystem::path path;
    UniqueFd lock;
};

// Errors: the system's reason, or "temp directory is not on the same mount point as the
// app" when `root` is a mount point of its own.
[[nodiscard]] std::expected<UnpackFolder, std::string>
make_unpack_folder(const std::filesystem::path& root);

// The unpack folder's lock when no one holds it (no install or watch lives); nothing when it is
// held or the folder is gone.
[[nodiscard]] UniqueFd lock_unpack_folder(const std::filesystem::path& folder);

// Removes every unpack folder beside `root` that no install holds: the previous folder that
// the update which started this program left, and those of attempts that ended early.
void remove_update_leftovers(const std::filesystem::path& root);

// The one top-level folder of an unpacked archive, when it holds a program folder (the
// program, executable, and the marker).
[[nodiscard]] std::expected<std::filesystem::path, std::string>
unpacked_tree(const std::filesystem::path& unpack_folder);

} // namespace pilloscope::updating
