#pragma once
// The table's bodies for the commands whose operations live elsewhere: each reads its
// arguments, calls the operation and turns its outcome into the answer.

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

// The fresh status list, as the "loops" event carries it; never fails. The next refresh sends
// its list even when unchanged.
void get_status_command(const App& app, const platform::CommandCall& call,
                        const platform::Reply& reply);
// "rects" becomes the shared Hits.
void set_hits_command(const App& app, const platform::CommandCall& call,
                      const platform::Reply& reply);
void dismiss_loop_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply);
void focus_project_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply);
void open_config_command(const App& app, const platform::CommandCall& call,
                         const platform::Reply& reply);
void open_site_command(const App& app, const platform::CommandCall& call,
                       const platform::Reply& reply);
// Runs as a task; answers once the fetch and the push are done, or with the reason the task
// could not be started.
void refresh_loop_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply);

} // namespace pilloscope
