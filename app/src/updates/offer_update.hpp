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
// When the new program cannot be started, its tree is taken back, this copy keeps running and
// the same notice says why.
void install_update(const App& app, const updating::FoundUpdate& update);

// The notice's message when the new program did not start: `reason` is the system's, `undone`
// whether the previous version was put back.
[[nodiscard]] std::string failed_start_message(const updating::FoundUpdate& update,
                                               std::string_view reason,
                                               const std::expected<void, std::string>& undone);

} // namespace pilloscope
