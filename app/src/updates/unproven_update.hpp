#pragma once
// What a start does first, before anything slow, with the record of an update that has not
// proven itself: one whose watcher is gone is settled by this start, so that no end of any
// process at any moment leaves a program that cannot start while a good previous tree is on
// disk.

#include <filesystem>
#include <functional>
#include <optional>

#include <pilloscope/platform/single_instance.hpp>
#include <pilloscope/posix/unique_fd.hpp>
#include <pilloscope/updater/update_record.hpp>

namespace pilloscope {

// An unproven update that no process watches: its record, and its unpack folder's lock,
// now held by this start.
struct UnwatchedUpdate {
    std::filesystem::path root;
    updating::UpdateRecord record;
    UniqueFd lock;
};

// What the record beside the running program's folder says.
struct FoundRecord {
    // An unproven update whose watcher lives (its unpack folder is locked): a handover is
    // under way.
    bool under_way = false;
    std::optional<UnwatchedUpdate> unwatched;
};

// Reads the record of the program at `program` (its real path). No program folder, no
// record, a malformed one: nothing found. A record whose unpack folder is gone, or whose
// previous tree is back in place already, is removed.
[[nodiscard]] FoundRecord find_unproven_update(const std::filesystem::path& program);

// Once this start holds the single-instance guard (which `pass_guard` gives up): settles
// `update`. A new version that ended on purpose is run again as this process's watched child
// with the whole probation (watch_update); one that was never up, or was up and is gone
// although its probation had not been passed, is taken back and the previous version runs in
// this process's place with the notice. Either way this process ends there.
void settle_unwatched_update(UnwatchedUpdate update,
                             const std::function<platform::InstanceHandles()>& pass_guard);

} // namespace pilloscope
