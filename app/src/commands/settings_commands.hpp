#pragma once
// The bodies of "get_settings", "save_settings" and "set_session_hooks".

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

void get_settings_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply);

// {"sessions": bool, "idleHours": integer, "editor": string, "changed": string}, read in that
// order; the first missing or mistyped one fails the call before anything changes. "changed"
// may be left out, and then all three are written; given, it names the one of the three keys
// that the user changed, and only that value is written.
void save_settings_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply);

// {"on": bool}.
void set_session_hooks_command(const App& app, const platform::CommandCall& call,
                               const platform::Reply& reply);

} // namespace pilloscope
