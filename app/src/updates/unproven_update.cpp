/*
 * At start, finds the record of an unproven update and settles it when no watcher holds it.
 * find_unproven_update goes from the program to its installed root and reads the record. It drops
 * the record when the unpack folder is gone or the root's inode already equals the recorded
 * previous one, and it reads a lock it cannot take as a live handover. settle_unwatched_update
 * rebuilds the installed update from the record and takes the guard. It then either watches a new
 * version that quit on purpose again, or takes the update back with a reason that fits the
 * record's stage.
 */
#include "updates/unproven_update.hpp"

#include <sys/stat.h>

#include <chrono>
#include <utility>

#include <pilloscope/updater/install_tree.hpp>
#include <pilloscope/updater/update_facility.hpp>

#include "updates/handover.hpp"
#include "updates/updates.hpp"

namespace pilloscope {

namespace fs = std::filesystem;
using updating::UpdateRecord;

namespace {

// A failed stat yields 0, which is then compared against the recorded inode.
std::uint64_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Only the two versions come from the record; every other field keeps its default.
updating::FoundUpdate update_of(const UpdateRecord& record) {
    updating::FoundUpdate update;
    update.version = record.to_version;
    update.current_version = record.from_version;
    return update;
}

} // namespace

FoundRecord find_unproven_update(const fs::path& program) {
    const auto root = updating::installed_root(program);
    if (!root) {
        return {};
    }
    auto record = updating::read_record(*root);
    if (!record) {
        return {};
    }
    std::error_code error;
    if (!fs::is_directory(record->unpack, error)) {
        // Nothing is left to take back.
        updating::remove_record(*root);
        return {};
    }
    UniqueFd lock = updating::lock_unpack_folder(record->unpack);
    // A lock this start cannot take counts as a watcher that still lives, so nothing is settled.
    if (!lock) {
        return {true, std::nullopt};
    }
    // Equal inodes mean that the previous tree already stands at the root again.
    if (inode_of(*root) == record->previous_inode) {
        // The way back was taken, and the record outlived it.
        updating::remove_record(*root);
        return {};
    }
    return {false, UnwatchedUpdate{*root, std::move(*record), std::move(lock)}};
}

void settle_unwatched_update(UnwatchedUpdate found,
                             const std::function<platform::InstanceHandles()>& pass_guard) {
    const UpdateRecord record = found.record;
    HandoverSteps steps;
    steps.limits.probation = record.probation;
    const updating::UpdateFacility facility{updating::FacilitySettings{}};
    updating::InstalledUpdate installed{
        found.root, record.previous, updating::UnpackFolder{record.unpack, std::move(found.lock)},
        nullptr, record};
    // The guard is taken once here and handed on to whichever path follows.
    const platform::InstanceHandles guard = pass_guard();
    if (record.stage == UpdateRecord::Stage::quit) {
        watch_update(std::move(installed), update_of(record), steps, guard, facility);
        return;
    }
    // Any stage other than quit and up counts as never having been up.
    const bool after_up = record.stage == UpdateRecord::Stage::up;
    roll_back(std::move(installed), update_of(record),
              after_up ? "it ended in its probation after the copy that installed it had ended"
                       : "it was not up when the copy that installed it ended",
              after_up, steps, guard, facility);
}

} // namespace pilloscope
