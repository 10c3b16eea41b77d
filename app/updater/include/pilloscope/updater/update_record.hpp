#pragma once
// The record of an update that has not yet proven itself, kept beside the program's folder so
// that the way back outlives every process: written before the exchange, read at every start,
// removed (and only then the previous tree) once the new version has passed its probation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace pilloscope::updating {

struct UpdateRecord {
    // Where the new version stands: exchanged in but not yet up; up and in its probation; or
    // ended on purpose (a quit or an ending signal), which the next start takes up again.
    enum class Stage { installed, up, quit };
    std::string from_version;
    std::string to_version;
    std::filesystem::path unpack;   // the locked unpack folder; its lock says a watcher lives
    std::filesystem::path previous; // where the previous tree lies
    // The previous tree's folder, by its inode, so that a way back already taken is known.
    std::uint64_t previous_inode = 0;
    Stage stage = Stage::installed;
    std::chrono::milliseconds probation{0};
    // When the probation ends (wall clock); set once the new version was up.
    std::optional<std::chrono::system_clock::time_point> probation_ends;
};

// <parent of root>/.<name of root>-update.json: beside the folder, never inside it, and named
// so that no unpack folder is ever taken for it.
[[nodiscard]] std::filesystem::path record_path(const std::filesystem::path& root);

// Writes the record for `root` in one step (a flushed temporary file renamed over it, the
// folder flushed after), so that a reader finds the old record or the new one, never a part.
// The error names the folder and, for a full disk or a read-only file system, says so.
[[nodiscard]] std::expected<void, std::string> write_record(const std::filesystem::path& root,
                                                            const UpdateRecord& record);

// The record for `root`; nothing when there is none, or when it is not one this program wrote
// (any malformed text, a missing field, an unknown stage).
[[nodiscard]] std::optional<UpdateRecord> read_record(const std::filesystem::path& root);

// Removes the record, flushing the folder so that the removal is on disk before the previous
// tree goes.
void remove_record(const std::filesystem::path& root);

} // namespace pilloscope::updating
