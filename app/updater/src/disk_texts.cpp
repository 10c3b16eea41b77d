/*
 * Turns the errno of a failed disk operation into a message naming the folder, for a full disk, an
 * exhausted quota or a read-only file system.
 */
#include "pilloscope/updater/disk_texts.hpp"

#include <cerrno>

#include <fmt/format.h>

namespace pilloscope::updating {

std::optional<std::string> disk_refusal(int error, const std::filesystem::path& folder) {
    switch (error) {
    case ENOSPC:
        return fmt::format("There is no space left on the disk that holds {}. Free some space "
                           "there and try the update again.",
                           folder.string());
    case EDQUOT:
        return fmt::format("Your disk quota for {} is used up. Free some space there and try the "
                           "update again.",
                           folder.string());
    case EROFS:
        return fmt::format("{} is on a read-only file system, so Pilloscope can't update itself "
                           "there.",
                           folder.string());
    // Any other error gets no special text; callers then build their own message from it.
    default:
        return std::nullopt;
    }
}

} // namespace pilloscope::updating
