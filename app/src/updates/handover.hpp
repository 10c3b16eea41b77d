#pragma once
// The old copy's side of an update once its shell is down: the new version runs as its watched
// child, the record beside the program's folder follows each step, and a new version that
// failed is taken back, the previous version running at once in this process's place. A start
// that finds an unproven update with no watcher takes up the same watch.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <pilloscope/platform/single_instance.hpp>
#include <pilloscope/updater/update_facility.hpp>

#include "app.hpp"
#include "updates/updates.hpp"

namespace pilloscope {

// Run on the main thread once the event loop has ended; returns at once unless an install
// waits. Takes the single-instance guard from `pass_guard` and goes on as watch_update.
void hand_over(const App& app, const std::function<platform::InstanceHandles()>& pass_guard);

// Starts the new version of `installed` as a child that holds `guard` too, so that no later
// launch finds it free, and watches it (start_and_watch) while this copy keeps the unpack
// folder's lock. Its word that it is up starts the probation in the record; a probation passed
// removes the record; a quit, or this copy's own ending signal passed on, leaves the record
// saying so, for the next start to take up. Then steps.end(0). A failure exchanges the
// previous tree back and runs the previous version in this process's place with the notice
// "The update didn't install"; the failed tree is left to that program's leftover removal.
void watch_update(updating::InstalledUpdate installed, const updating::FoundUpdate& update,
                  const HandoverSteps& steps, const platform::InstanceHandles& guard,
                  const updating::UpdateFacility& facility);

// The notice's message when the new version did not start, or with `after_up` ended soon
// after it started: `how` in words (describe), `undone` whether the previous version was put
// back.
[[nodiscard]] std::string failed_start_message(const updating::FoundUpdate& update,
                                               std::string_view how,
                                               const std::expected<void, std::string>& undone,
                                               bool after_up = false);

// Exchanges the previous tree of `installed` back and runs the previous version in this
// process's place with `guard` and the notice (failed_start_message with `how`); when even that
// fails, says both on standard error and steps.end(1).
void roll_back(updating::InstalledUpdate installed, const updating::FoundUpdate& update,
               std::string_view how, bool after_up, const HandoverSteps& steps,
               const platform::InstanceHandles& guard, const updating::UpdateFacility& facility);

} // namespace pilloscope
