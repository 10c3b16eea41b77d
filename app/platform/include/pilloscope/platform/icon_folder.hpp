#pragma once
// The tray's icon files live in a folder of their own inside the runtime folder. The folder
// holds a lock for as long as its copy of the program runs, so a later start can tell the
// leftovers of a copy that crashed from the icons of one that runs.

#include <expected>
#include <filesystem>
#include <string>

#include "pilloscope/posix/unique_fd.hpp"

namespace pilloscope::platform {

class IconFolder {
public:
    // A fresh "tray-XXXXXX" folder (0700) inside `parent`, locked. Fails with a line of text
    // when it cannot be made.
    [[nodiscard]] static std::expected<IconFolder, std::string>
    create(const std::filesystem::path& parent);

    IconFolder() = default;
    IconFolder(IconFolder&& other) noexcept;
    IconFolder& operator=(IconFolder&& other) noexcept;
    IconFolder(const IconFolder&) = delete;
    IconFolder& operator=(const IconFolder&) = delete;
    ~IconFolder();

    // Empty once removed, or for a default-made one.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Removes the folder with everything in it and lets go of the lock; safe to repeat.
    void remove();

private:
    IconFolder(std::filesystem::path path, UniqueFd lock);
    std::filesystem::path path_;
    UniqueFd lock_;
};

// Removes every "tray-*" folder directly inside `parent` that no running copy holds: its lock
// is free or it has none. Links, plain files, other names and folders in use are left
// alone; a missing or unreadable parent does nothing.
void remove_stale_icon_folders(const std::filesystem::path& parent);

} // namespace pilloscope::platform
