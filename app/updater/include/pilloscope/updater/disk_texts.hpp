#pragma once
// What the user is told when the disk refuses an update's writes: the cause and the folder.

#include <filesystem>
#include <optional>
#include <string>

namespace pilloscope::updating {

// For a full disk, a used-up quota or a read-only file system (`error` an errno value), the
// text that names `folder` and the cause; nothing for every other error, which keeps the
// system's own text.
[[nodiscard]] std::optional<std::string> disk_refusal(int error,
                                                      const std::filesystem::path& folder);

} // namespace pilloscope::updating
