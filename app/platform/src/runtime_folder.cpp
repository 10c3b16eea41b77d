/*
 * Picks and creates the user's folder for runtime files. choose_runtime_folder prefers
 * "pilloscope" under XDG_RUNTIME_DIR, then under run_user/<uid>, then "pilloscope-<uid>" in tmp.
 * Each base is accepted only if it is an absolute directory owned by the user and not writable by
 * group or others. ensure_private_folder then creates the folder with mode 0700 and rejects it
 * unless it is a real directory owned by this user with no group or other permission bits.
 */
#include "pilloscope/platform/runtime_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace pilloscope::platform {

RuntimePlaces system_runtime_places() {
    RuntimePlaces places;
    // An empty value counts as unset.
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value) {
        places.xdg_runtime_dir = value;
    }
    places.uid = getuid();
    return places;
}

bool usable_runtime_base(const std::filesystem::path& folder, uid_t uid) {
    if (!folder.is_absolute()) {
        return false;
    }
    struct stat info {};
    // stat follows links, so a base that is a link to a suitable directory passes; the final
    // folder is checked with lstat instead.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path fallback_runtime_folder(const RuntimePlaces& places) {
    // A tmp of "/tmp" and a uid of 1000 give "/tmp/pilloscope-1000".
    return places.tmp / fmt::format("pilloscope-{}", places.uid);
}

std::filesystem::path choose_runtime_folder(const RuntimePlaces& places) {
    if (places.xdg_runtime_dir && usable_runtime_base(*places.xdg_runtime_dir, places.uid)) {
        return *places.xdg_runtime_dir / "pilloscope";
    }
    // A launch from outside the session (a cron job, ssh, a bare X start) often lacks the
    // variable; the session's own folder still makes it find the copy that runs.
    std::filesystem::path session = places.run_user / std::to_string(places.uid);
    if (usable_runtime_base(session, places.uid)) {
        return session / "pilloscope";
    }
    return fallback_runtime_folder(places);
}

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& path) {
    // An existing entry is not an error here; the check below decides whether it is acceptable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(
            fmt::format("cannot create {}: {}", path.native(), std::strerror(errno)));
    }
    if (!is_private_folder(path)) {
        return std::unexpected(
            fmt::format("{} is not a private folder of this user", path.native()));
    }
    return {};
}

bool is_private_folder(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

std::expected<std::filesystem::path, std::string> private_runtime_folder() {
    std::filesystem::path folder = choose_runtime_folder(system_runtime_places());
    if (auto made = ensure_private_folder(folder); !made) {
        return std::unexpected(made.error());
    }
    return folder;
}

} // namespace pilloscope::platform
