#pragma once
// The installed folder of the program: how the running program finds it, and its
// replacement by a new tree through renames on its own file system.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace pilloscope::updating {

// The install step lays out <root>/bin/pilloscope and writes this marker at <root>; a
// program without it beside its folder is not an installed copy.
inline constexpr std::string_view install_marker = ".pilloscope-installed";
inline constexpr std::string_view installed_program = "bin/pilloscope";

// The installed folder that holds `program` (the running program's real path) as
// <root>/bin/pilloscope; an error saying that it is no installed copy otherwise (a program
// run from its build folder).
[[nodiscard]] std::expected<std::filesystem::path, std::string>
installed_root(const std::filesystem::path& program);

// A fresh, private folder on the same file system as `root` to unpack into: in the system's
// temporary folder when that lies on it, else hidden beside `root`. Error:
// "temp directory is not on the same mount point as the app".
[[nodiscard]] std::expected<std::filesystem::path, std::string>
make_unpack_folder(const std::filesystem::path& root);

// The one top-level folder of an unpacked archive, when it holds an installed tree (the
// program, executable, and the marker).
[[nodiscard]] std::expected<std::filesystem::path, std::string>
unpacked_tree(const std::filesystem::path& unpack_folder);

using Rename = std::function<std::error_code(const std::filesystem::path& from,
                                             const std::filesystem::path& to)>;

// rename(2).
[[nodiscard]] std::error_code system_rename(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Puts `new_tree` in place of `root`: `root` is first moved to `backup` (a free path on the
// same file system), then `new_tree` to `root`; when that fails the previous tree goes back.
// Errors: "Failed to move the new app into place", or, when putting it back fails too,
// "failed to install the update and to restore the previous app, which was left at
// <backup>". Removes nothing.
[[nodiscard]] std::expected<void, std::string> swap_in(const std::filesystem::path& root,
                                                       const std::filesystem::path& new_tree,
                                                       const std::filesystem::path& backup,
                                                       const Rename& rename = system_rename);

} // namespace pilloscope::updating
