#pragma once
// The offer of a found release and its installation.

#include <pilloscope/updater/update_facility.hpp>

#include "app.hpp"
#include "shared_state.hpp"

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

// Run on the main thread once the event loop has ended and the single-instance guard is
// released; returns at once unless an install waits. Starts the new version as a child and
// ends this copy once it is up. When it ends or is not up in time, the previous tree is
// exchanged back (the failed one removed) and the previous version runs in this process's
// place with the notice "The update didn't install" carried to it.
void hand_over(const App& app);

// The notice's message when the new version did not start: `how` in words (describe), `undone`
// whether the previous version was put back.
[[nodiscard]] std::string failed_start_message(const updating::FoundUpdate& update,
                                               std::string_view how,
                                               const std::expected<void, std::string>& undone);

} // namespace pilloscope
