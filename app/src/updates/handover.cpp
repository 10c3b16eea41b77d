/*
 * The old copy's side of an update once the event loop has ended. hand_over takes the pending
 * install out of the shared slot and gets the guard. watch_update then starts the new program
 * through start_and_watch, and the record beside the folder follows each stage: up, passed or
 * quit. A failed start goes to roll_back, which undoes the exchange, builds the notice with
 * failed_start_message and runs the previous version, ending with status 1 only when that run
 * fails too.
 */
#include "updates/handover.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "updates/new_version_watch.hpp"
#include "updates/run_in_place.hpp"

namespace pilloscope {

namespace fs = std::filesystem;

namespace {

// std::exchange empties the slot while the mutex is held, so a second caller finds nothing and
// each install is handed over at most once.
std::optional<PendingHandover> take_pending(HandoverSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.pending, std::nullopt);
}

} // namespace

std::string failed_start_message(const updating::FoundUpdate& update, std::string_view how,
                                 const std::expected<void, std::string>& undone, bool after_up) {
    // With version "2.0", how "it ended with exit status 1", undo succeeded and current version
    // "1.9", the message reads "Pilloscope 2.0 did not start: it ended with exit status 1.
    // Pilloscope 1.9 stays installed and runs again."
    const std::string what =
        fmt::format("Pilloscope {} {}: {}", update.version,
                    after_up ? "ended soon after it started" : "did not start", how);
    if (undone) {
        return fmt::format("{}. Pilloscope {} stays installed and runs again.", what,
                           update.current_version);
    }
    return fmt::format("{}, and {}. Pilloscope {} runs from there until you quit it.", what,
                       undone.error(), update.current_version);
}

void roll_back(updating::InstalledUpdate installed, const updating::FoundUpdate& update,
               std::string_view how, bool after_up, const HandoverSteps& steps,
               const platform::InstanceHandles& guard, const updating::UpdateFacility& facility) {
    // Built before `installed` is moved into undo, which may leave its members unusable.
    const fs::path program = installed.root / updating::installed_program;
    // Where the previous version is once the exchange back has been tried.
    const fs::path previous_program = installed.previous / updating::installed_program;
    const auto undone = facility.undo(std::move(installed));
    const std::string notice = failed_start_message(update, how, undone, after_up);
    // A successful undo has put the previous tree back at root, so the usual program path now runs
    // the previous version; otherwise it is run from the previous folder.
    const auto ran = steps.run_previous(undone ? program : previous_program, notice, guard);
    if (!ran) {
        std::fprintf(stderr, "%s\nThe previous version could not be started either: %s\n",
                     notice.c_str(), ran.error().c_str());
        steps.end(1);
    }
}

void watch_update(updating::InstalledUpdate installed, const updating::FoundUpdate& update,
                  const HandoverSteps& steps, const platform::InstanceHandles& guard,
                  const updating::UpdateFacility& facility) {
    const fs::path root = installed.root;
    const fs::path program = root / updating::installed_program;
    updating::UpdateRecord record = installed.record;
    record.probation =
        std::chrono::duration_cast<std::chrono::milliseconds>(steps.limits.probation);
    // Captures by reference, which holds because start_and_watch calls it before returning, while
    // these locals still live.
    const auto on_up = [&record, &root, &steps] {
        record.stage = updating::UpdateRecord::Stage::up;
        record.probation_ends = std::chrono::system_clock::now() + steps.limits.probation;
        // Should it not be written, a start that finds this copy gone takes the update back.
        (void)updating::write_record(root, record);
    };
    const auto watched = start_and_watch(program, own_arguments(), steps.limits, guard, on_up);
    if (watched) {
        // Any other WatchEnd (quit or told_to_end) leaves the record at stage quit.
        if (*watched == WatchEnd::passed) {
            // The record first: once it is gone the previous tree may go.
            updating::remove_record(root);
        } else {
            record.stage = updating::UpdateRecord::Stage::quit;
            (void)updating::write_record(root, record);
        }
        steps.end(0);
        return;
    }
    // after_up tells the message whether the failure came after the byte that says up.
    roll_back(std::move(installed), update, describe(watched.error()), watched.error().after_up,
              steps, guard, facility);
}

void hand_over(const App& app, const std::function<platform::InstanceHandles()>& pass_guard) {
    if (!app.updates) {
        return;
    }
    auto taken = take_pending(*app.updates->slot);
    if (!taken) {
        return;
    }
    // Without pass_guard the handles stay empty, and start_and_watch then passes the child no
    // guard.
    const platform::InstanceHandles guard = pass_guard ? pass_guard() : platform::InstanceHandles{};
    watch_update(std::move(taken->installed), taken->update, app.updates->handover, guard,
                 app.updates->facility);
}

} // namespace pilloscope
