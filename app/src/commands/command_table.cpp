#include "commands/command_table.hpp"

#include <array>

#include "commands/command_bodies.hpp"
#include "commands/dialog_commands.hpp"
#include "commands/layout_commands.hpp"
#include "commands/settings_commands.hpp"

namespace pilloscope {
namespace {

// One row per command; a command's arguments are read by its body with the typed readers of
// command_args.hpp, in the order the body lists them.
const auto commands = std::to_array<CommandEntry>({
    {"get_status", get_status_command},
    {"get_layout", get_layout_command},
    {"get_settings", get_settings_command},
    {"save_layout", save_layout_command},
    {"save_settings", save_settings_command},
    {"set_hits", set_hits_command},
    {"set_session_hooks", set_session_hooks_command},
    {"dialog_spec", dialog_spec_command},
    {"dialog_shown", dialog_shown_command},
    {"dialog_answer", dialog_answer_command},
    {"dismiss_loop", dismiss_loop_command},
    {"focus_project", focus_project_command},
    {"open_config", open_config_command},
    {"open_site", open_site_command},
    {"refresh_loop", refresh_loop_command},
});

} // namespace

std::span<const CommandEntry> command_table() {
    return commands;
}

bool handle_command(const App& app, const platform::CommandCall& call,
                    const platform::Reply& reply) {
    for (const auto& entry : command_table()) {
        if (entry.name == call.name) {
            entry.body(app, call, reply);
            return true;
        }
    }
    return false;
}

} // namespace pilloscope
