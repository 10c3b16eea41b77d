#pragma once
// The bodies of the dialog page's three commands.

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

// The calling window's question, or null when it has none (answered, or no dialog window).
void dialog_spec_command(const App& app, const platform::CommandCall& call,
                         const platform::Reply& reply);

// {"height": number}: sizes the calling window to 400 x height logical pixels, centres, shows
// and focuses it, on the calling (main) thread; failures of those steps are ignored. Replies
// null.
void dialog_shown_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply);

// {"ok": bool}: answers the calling window's question, then closes the window, on a task.
// Replies null.
void dialog_answer_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply);

} // namespace pilloscope
