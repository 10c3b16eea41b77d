#pragma once
// The program's own page commands: one handler, one table of names.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "app.hpp"
#include "shared_state.hpp"

namespace pilloscope {

using CommandBody =
    std::function<void(const App&, const platform::CommandCall&, const platform::Reply&)>;

struct CommandEntry {
    std::string_view name;
    CommandBody body;
};

// Every command the pages may call, by exact name.
[[nodiscard]] std::span<const CommandEntry> command_table();

// Runs the named command and answers through the reply; false (reply unused) when the name
// is none of ours, so that the shell answers with its own not-found error.
bool handle_command(const App& app, const platform::CommandCall& call,
                    const platform::Reply& reply);

// The failure of a missing or mistyped argument.
[[nodiscard]] std::string argument_error(std::string_view command, std::string_view key);

// "rects": an array of arrays of exactly four numbers; nothing for any other shape.
[[nodiscard]] std::optional<std::vector<HitRect>> read_rects(const platform::Json& value);

} // namespace pilloscope
