#pragma once
// The layout commands of the pages.

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

// The bodies of the commands "get_layout" (no arguments) and "save_layout" ("layout": any
// JSON value; missing, it fails with the argument error).
void get_layout_command(const App& app, const platform::CommandCall& call,
                        const platform::Reply& reply);
void save_layout_command(const App& app, const platform::CommandCall& call,
                         const platform::Reply& reply);

} // namespace pilloscope
