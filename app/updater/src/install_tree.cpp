#include "pilloscope/updater/install_tree.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include <fmt/format.h>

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

std::optional<fs::path> make_private_folder(const fs::path& pattern) {
    std::string text = pattern.string();
    if (::mkdtemp(text.data()) == nullptr) {
        return std::nullopt;
    }
    return fs::path(text);
}

} // namespace

std::expected<fs::path, std::string> installed_root(const fs::path& program) {
    const fs::path root = program.parent_path().parent_path();
    std::error_code error;
    if (program.filename() == "pilloscope" && program.parent_path().filename() == "bin" &&
        fs::is_regular_file(root / install_marker, error)) {
        return root;
    }
    return std::unexpected(fmt::format(
        "{} is not an installed copy of Pilloscope (only a copy laid out by the install step "
        "can update itself)",
        program.string()));
}

std::expected<fs::path, std::string> make_unpack_folder(const fs::path& root) {
    const auto root_device = device_of(root);
    if (root_device) {
        std::error_code error;
        const fs::path temp = fs::temp_directory_path(error);
        if (!error && device_of(temp) == root_device) {
            if (auto made = make_private_folder(temp / "pilloscope-update-XXXXXX")) {
                return *made;
            }
        }
        const fs::path beside =
            root.parent_path() / fmt::format(".{}-update-XXXXXX", root.filename().string());
        if (auto made = make_private_folder(beside); made && device_of(*made) == root_device) {
            return *made;
        } else if (made) {
            fs::remove_all(*made, error);
        }
    }
    return std::unexpected("temp directory is not on the same mount point as the app");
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
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries.front(), error))) {
        return std::unexpected("the update archive does not hold exactly one top-level folder");
    }
    const fs::path tree = entries.front();
    const auto program = fs::symlink_status(tree / installed_program, error);
    if (!fs::is_regular_file(program) ||
        (program.permissions() & fs::perms::owner_exec) == fs::perms::none ||
        !fs::is_regular_file(fs::symlink_status(tree / install_marker, error))) {
        return std::unexpected(
            fmt::format("the update archive does not hold an installed Pilloscope (no {} or {})",
                        installed_program, install_marker));
    }
    return tree;
}

std::error_code system_rename(const fs::path& from, const fs::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

std::expected<void, std::string> swap_in(const fs::path& root, const fs::path& new_tree,
                                         const fs::path& backup, const Rename& rename) {
    if (rename(root, backup)) {
        return std::unexpected("Failed to move the new app into place");
    }
    if (!rename(new_tree, root)) {
        return {};
    }
    if (rename(backup, root)) {
        return std::unexpected(fmt::format(
            "failed to install the update and to restore the previous app, which was left at {}",
            backup.string()));
    }
    return std::unexpected("Failed to move the new app into place");
}

} // namespace pilloscope::updating
