#include "commands/settings_commands.hpp"

#include "settings/settings.hpp"
#include <pilloscope/platform/command_args.hpp>

namespace pilloscope {

void get_settings_command(const App& app, const platform::CommandCall&,
                          const platform::Reply& reply) {
    reply(settings_json(get_settings(app)));
}

void save_settings_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply) {
    auto sessions = platform::read_bool(call, "sessions");
    if (!sessions) {
        reply(std::unexpected(sessions.error()));
        return;
    }
    auto idle_hours = platform::read_int64(call, "idleHours");
    if (!idle_hours) {
        reply(std::unexpected(idle_hours.error()));
        return;
    }
    auto editor = platform::read_string(call, "editor");
    if (!editor) {
        reply(std::unexpected(editor.error()));
        return;
    }
    platform::answer(reply, save_settings(app, *sessions, *idle_hours, *editor));
}

void set_session_hooks_command(const App& app, const platform::CommandCall& call,
                               const platform::Reply& reply) {
    auto on = platform::read_bool(call, "on");
    if (!on) {
        reply(std::unexpected(on.error()));
        return;
    }
    platform::answer(reply, set_session_hooks(app, *on));
}

} // namespace pilloscope
