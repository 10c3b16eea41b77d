/*
 * Bodies of the settings commands. Each reads its typed arguments in turn and returns at the first
 * that or_answer has already answered, so a bad call changes nothing. It then passes the values to
 * the settings module and answers with the outcome. save_settings narrows the three values it read
 * to a SettingsChange through the optional "changed" key.
 */
#include "commands/settings_commands.hpp"

#include "settings/settings.hpp"
#include <pilloscope/platform/command_args.hpp>

namespace pilloscope {

void get_settings_command(const App& app, const platform::CommandCall&,
                          const platform::Reply& reply) {
    reply(settings_json(get_settings(app)));
}

namespace {

// The change the call makes: all three values, or with "changed" only the one it names, so
// that the values that the page merely showed are never written.
std::expected<SettingsChange, std::string> settings_change(const platform::CommandCall& call,
                                                           bool sessions, std::int64_t idle_hours,
                                                           std::string editor) {
    // Without "changed", the call writes all three values. For example, sessions=true, idleHours=4
    // and editor="code" are all stored.
    if (!call.args.contains("changed")) {
        return SettingsChange{sessions, idle_hours, std::move(editor)};
    }
    auto changed = platform::read_string(call, "changed");
    if (!changed) {
        return std::unexpected(changed.error());
    }
    // Only the named member is filled in, and the rest keep their defaults. So {"changed":
    // "editor"} writes just the editor, even though all three values were read and checked.
    SettingsChange change;
    if (*changed == "sessions") {
        change.sessions = sessions;
        return change;
    }
    if (*changed == "idleHours") {
        change.idle_hours = idle_hours;
        return change;
    }
    if (*changed == "editor") {
        change.editor = std::move(editor);
        return change;
    }
    // A "changed" that names none of the three keys fails as an argument error on "changed", and
    // nothing is written.
    return std::unexpected(platform::argument_error(call.name, "changed"));
}

} // namespace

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
    auto change = platform::or_answer(
        settings_change(call, *sessions, *idle_hours, std::move(*editor)), reply);
    if (!change) {
        return;
    }
    platform::answer(reply, save_settings(app, *change));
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
