#pragma once
// The program's own page commands: one handler, one table of names.

#include <span>
#include <string_view>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"

namespace pilloscope {

// Reads the call's arguments (answering argument_error and running nothing when one is
// missing or mistyped), runs the command and answers through the reply exactly once, either
// before it returns or, for a command that runs as a task, when the task ends.
using CommandBody =
    std::function<void(const App&, const platform::CommandCall&, const platform::Reply&)>;

struct CommandEntry {
    std::string_view name;
    CommandBody body;
};

// Every command the pages may call, by exact name.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Runs the named command and answers through the reply; false (reply unused) when the name
// is none of ours, byte for byte, so that the shell answers with its own not-found error.
// Which window calls is never checked: bodies that concern it take it from the call.
bool handle_command(const App& app, const platform::CommandCall& call,
                    const platform::Reply& reply);

} // namespace pilloscope
