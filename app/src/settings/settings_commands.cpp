/*
 * Handles the settings page's commands. Each handler checks the call's JSON arguments, calls the
 * matching operation in settings.hpp, and sends exactly one reply: the result, null on success, or
 * an error text.
 */
#include "settings_commands.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "commands/command_args.hpp"
#include "settings.hpp"

namespace pilloscope {
namespace {

// Returns nullptr when the key is missing, so callers treat an absent argument and a mistyped one
// alike.
const platform::Json* argument(const platform::CommandCall& call, std::string_view key) {
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

// A number written without fraction or exponent that fits 64 signed bits; the JSON reader
// keeps non-negative ones unsigned.
std::optional<std::int64_t> as_int64(const platform::Json* value) {
    // Fractional and exponent numbers fail here: 12.5 gives none.
    if (!value || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        // Unsigned values above the int64 maximum are refused: 9223372036854775808 gives none,
        // while 9223372036854775807 passes.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(n);
    }
    return value->get<std::int64_t>();
}

// Success replies JSON null, and failure replies the operation's error text.
void answer(const platform::Reply& reply, const std::expected<void, std::string>& outcome) {
    if (outcome) {
        reply(platform::Json(nullptr));
    } else {
        reply(std::unexpected(outcome.error()));
    }
}

} // namespace

void get_settings_command(const App& app, const platform::CommandCall&,
                          const platform::Reply& reply) {
    reply(settings_json(get_settings(app)));
}

// All three arguments are required and are checked in order. Only the first missing or mistyped
// one is named in the error, and nothing is saved in that case.
void save_settings_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply) {
    const platform::Json* sessions = argument(call, "sessions");
    if (!sessions || !sessions->is_boolean()) {
        reply(std::unexpected(argument_error(call.name, "sessions")));
        return;
    }
    // A missing, fractional or oversized idleHours fails here. Range limits are applied later by
    // clamping, not by refusing the value.
    auto idle_hours = as_int64(argument(call, "idleHours"));
    if (!idle_hours) {
        reply(std::unexpected(argument_error(call.name, "idleHours")));
        return;
    }
    const platform::Json* editor = argument(call, "editor");
    if (!editor || !editor->is_string()) {
        reply(std::unexpected(argument_error(call.name, "editor")));
        return;
    }
    answer(reply, save_settings(app, sessions->get<bool>(), *idle_hours,
                                editor->get_ref<const std::string&>()));
}

void set_session_hooks_command(const App& app, const platform::CommandCall& call,
                               const platform::Reply& reply) {
    // "on" must be a JSON boolean; a number such as 1 is refused.
    const platform::Json* on = argument(call, "on");
    if (!on || !on->is_boolean()) {
        reply(std::unexpected(argument_error(call.name, "on")));
        return;
    }
    answer(reply, set_session_hooks(app, on->get<bool>()));
}

} // namespace pilloscope
