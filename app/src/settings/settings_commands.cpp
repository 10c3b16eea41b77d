#include "settings_commands.hpp"

#include "commands/command_args.hpp"
#include "settings.hpp"

namespace pilloscope {

void get_settings_command(const App& app, const platform::CommandCall&,
                          const platform::Reply& reply) {
    reply(settings_json(get_settings(app)));
}

void save_settings_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply) {
    auto sessions = read_bool(call, "sessions");
    if (!sessions) {
        reply(std::unexpected(sessions.error()));
        return;
    }
    auto idle_hours = read_int64(call, "idleHours");
    if (!idle_hours) {
        reply(std::unexpected(idle_hours.error()));
        return;
    }
    auto editor = read_string(call, "editor");
    if (!editor) {
        reply(std::unexpected(editor.error()));
        return;
    }
    answer(reply, save_settings(app, *sessions, *idle_hours, *editor));
}

void set_session_hooks_command(const App& app, const platform::CommandCall& call,
                               const platform::Reply& reply) {
    auto on = read_bool(call, "on");
    if (!on) {
        reply(std::unexpected(on.error()));
        return;
    }
    answer(reply, set_session_hooks(app, *on));
}

} // namespace pilloscope
