/*
 * Holds the page command table and its dispatcher. handle_command reports each call to the
 * observer, finds the entry by exact name and runs its body with the call and the reply.
 * read_rects checks the "rects" argument's shape before set_hits stores it in the shared hit
 * state.
 */
#include "commands.hpp"

#include <array>

#include <fmt/format.h>

#include "click_through.hpp"
#include "dialogs/dialog_commands.hpp"
#include "settings/settings_commands.hpp"

namespace pilloscope {
namespace {

void get_status(const App& app, const platform::CommandCall&, const platform::Reply& reply) {
    auto statuses = app.monitor.read_all(app.monitor.load_config());
    // Parsing without exceptions turns bad JSON into a discarded value; anything that is not an
    // array is answered as an empty array.
    auto list = platform::Json::parse(app.monitor.to_json(statuses), nullptr, false);
    reply(list.is_array() ? list : platform::Json::array());
}

void set_hits_command(const App& app, const platform::CommandCall& call,
                      const platform::Reply& reply) {
    auto it = call.args.find("rects");
    // A missing "rects" key and a wrong shape both lead to the same argument error.
    auto rects = it == call.args.end() ? std::nullopt : read_rects(*it);
    if (!rects) {
        reply(std::unexpected(argument_error(call.name, "rects")));
        return;
    }
    set_hits(app.states.hits, std::move(*rects));
    // A JSON null answer signals success with nothing to return.
    reply(platform::Json(nullptr));
}

// The array's length, 8, must match the number of entries listed.
const std::array<CommandEntry, 8> commands = {{
    {"get_status", get_status},
    {"get_settings", get_settings_command},
    {"save_settings", save_settings_command},
    {"set_hits", set_hits_command},
    {"set_session_hooks", set_session_hooks_command},
    {"dialog_spec", dialog_spec_command},
    {"dialog_shown", dialog_shown_command},
    {"dialog_answer", dialog_answer_command},
}};

} // namespace

std::span<const CommandEntry> command_table() {
    return commands;
}

bool handle_command(const App& app, const platform::CommandCall& call,
                    const platform::Reply& reply) {
    if (app.observer) {
        // The replace error handler makes dump substitute invalid UTF-8 instead of throwing, so
        // logging a call never breaks it.
        app.observer("command", call.name, call.window,
                     call.args.dump(-1, ' ', false, platform::Json::error_handler_t::replace));
    }
    // A linear scan by exact name; the first entry that matches wins.
    for (const auto& entry : command_table()) {
        if (entry.name == call.name) {
            entry.body(app, call, reply);
            return true;
        }
    }
    return false;
}

std::string argument_error(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`", key, command);
}

std::optional<std::vector<HitRect>> read_rects(const platform::Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<HitRect> rects;
    rects.reserve(value.size());
    for (const auto& item : value) {
        // One bad item fails the whole list, so a partial list is never stored.
        if (!item.is_array() || item.size() != 4) {
            return std::nullopt;
        }
        for (const auto& n : item) {
            if (!n.is_number()) {
                return std::nullopt;
            }
        }
        // For example, [[0, 0, 10, 20]] gives one HitRect holding those four numbers in order.
        rects.push_back({item[0].get<double>(), item[1].get<double>(), item[2].get<double>(),
                         item[3].get<double>()});
    }
    return rects;
}

} // namespace pilloscope
