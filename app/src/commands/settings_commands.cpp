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
    auto sessions = platform::or_answer(platform::read_bool(call, "sessions"), reply);
    if (!sessions) {
        return;
    }
    auto idle_hours = platform::or_answer(platform::read_int64(call, "idleHours"), reply);
    if (!idle_hours) {
        return;
    }
    auto editor = platform::or_answer(platform::read_string(call, "editor"), reply);
    if (!editor) {
        return;
    }
    platform::answer(reply, save_settings(app, *sessions, *idle_hours, *editor));
}

void set_session_hooks_command(const App& app, const platform::CommandCall& call,
                               const platform::Reply& reply) {
    auto on = platform::or_answer(platform::read_bool(call, "on"), reply);
    if (!on) {
        return;
    }
    platform::answer(reply, set_session_hooks(app, *on));
}

} // namespace pilloscope
