/*
 * Lists a folder's entry names without "." and "..", in the order readdir gives them, through the
 * next_entry overload that takes a reading callable; nullopt means the folder could not be opened.
 */
#include "pilloscope/base/folder_entries.hpp"

#include <string_view>

namespace pilloscope {

const dirent* next_entry(DIR* dir) {
    return next_entry([dir] { return ::readdir(dir); });
}

std::optional<std::vector<std::string>> list_folder(const std::filesystem::path& folder) {
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = next_entry(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return names;
}

} // namespace pilloscope
