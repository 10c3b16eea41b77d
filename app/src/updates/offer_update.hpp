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

// Has the facility download, verify and install the update, on the calling thread. On success
// the program restarts; on failure one notice "The update didn't install" with the reason.
// When the installed program cannot be started, this one keeps running and says why on
// standard error.
void install_update(const App& app, const updating::FoundUpdate& update);

} // namespace pilloscope
