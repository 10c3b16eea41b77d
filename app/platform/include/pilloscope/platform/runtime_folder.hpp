#pragma once
// The per-user folder that holds the single-instance socket and the tray's icon files. One
// user's launches must agree on it whatever their environment says, or two copies run.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace pilloscope::platform {

// Where to look, so that tests can point the choice anywhere.
struct RuntimePlaces {
    std::optional<std::filesystem::path> xdg_runtime_dir; // the variable's value, if set
    uid_t uid = 0;
    std::filesystem::path run_user = "/run/user"; // holds the session's folder <uid>
    std::filesystem::path tmp = "/tmp";
};

// The environment's variable, the real user id and the system's folders.
[[nodiscard]] RuntimePlaces system_runtime_places();

// Whether `folder` can hold our private folder: an absolute path to a directory owned by
// `uid` that neither its group nor others may write to. A missing folder does not.
[[nodiscard]] bool usable_runtime_base(const std::filesystem::path& folder, uid_t uid);

// "pilloscope" inside $XDG_RUNTIME_DIR when that is usable, else inside /run/user/<uid>
// (the folder the desktop session uses) when that is, else "pilloscope-<uid>" in /tmp.
// Touches nothing but a stat of each candidate.
[[nodiscard]] std::filesystem::path choose_runtime_folder(const RuntimePlaces& places);

// The last resort of choose_runtime_folder: "pilloscope-<uid>" in the temporary folder.
[[nodiscard]] std::filesystem::path fallback_runtime_folder(const RuntimePlaces& places);

// The chosen folder, created 0700 when missing. Fails when it exists but is no private
// folder of this user (a link, another owner, or open to others).
[[nodiscard]] std::expected<std::filesystem::path, std::string> private_runtime_folder();

// Makes `path` a private folder as private_runtime_folder() describes it.
[[nodiscard]] std::expected<void, std::string>
ensure_private_folder(const std::filesystem::path& path);

// Whether `path` already is such a folder: a real directory (not a link) owned by this user
// with no access for its group or others. Creates nothing.
[[nodiscard]] bool is_private_folder(const std::filesystem::path& path);

} // namespace pilloscope::platform
