#pragma once
// The offer of a found release and its installation.

#include <functional>

#include <pilloscope/platform/single_instance.hpp>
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
// handover slot and the shell is taken down, which ends the event loop; hand_over
// (handover.hpp) goes on.
void install_update(const App& app, const updating::FoundUpdate& update);

} // namespace pilloscope
