#pragma once
// The offer of a found release and its installation.

#include <functional>

#include <pilloscope/platform/single_instance.hpp>
#include <pilloscope/updater/update_facility.hpp>

#include "app.hpp"
#include "shared_state.hpp"
#include "updates/handover.hpp"

namespace pilloscope {

// "Update available": "Pilloscope <new> is available. You have <current>." followed by a blank
// line and the notes when the release has notes (even empty ones), with the buttons
// "Install and Restart" and "Later".
[[nodiscard]] DialogSpec update_question(const updating::FoundUpdate& update);

// Queues the question; a yes starts install_update on a thread of its own, a no does nothing.
void offer_update(const App& app, updating::FoundUpdate update);

// Has the facility download, verify and install the update, on the calling thread. On failure
// one notice "The update didn't install" with the reason. On success the install waits in the
// handover slot and the shell is taken down, which ends the event loop; hand_over goes on.
void install_update(const App& app, const updating::FoundUpdate& update);

// Run on the main thread once the event loop has ended; returns at once unless an install
// waits. Takes the single-instance guard from `pass_guard` and starts the new version as a
// child that holds it too, so that no later launch finds it free; this copy keeps it and the
// unpack folder's lock through the new version's probation and then ends. When the new
// version ends before it is up, is not up in time, or dies in its probation, the previous
// tree is exchanged back (the failed one removed) and the previous version runs in this
// process's place with the guard and the notice "The update didn't install" carried to it.
void hand_over(const App& app, const std::function<platform::InstanceHandles()>& pass_guard);

// The notice's message when the new version did not start, or with `after_up` ended soon
// after it started: `how` in words (describe), `undone` whether the previous version was put
// back.
[[nodiscard]] std::string failed_start_message(const updating::FoundUpdate& update,
                                               std::string_view how,
                                               const std::expected<void, std::string>& undone,
                                               bool after_up = false);

} // namespace pilloscope
