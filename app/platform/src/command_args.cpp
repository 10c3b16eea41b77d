/*
 * Reads typed arguments out of a page call's JSON `args` object by key. Each reader finds the key,
 * checks the JSON kind and returns the value, or else argument_error naming the key and the
 * command. An absent key and a value of the wrong kind give the same error text. `answer` turns an
 * outcome without a value into a page reply.
 */
#include <pilloscope/platform/command_args.hpp>

#include <limits>

#include <fmt/format.h>

namespace pilloscope::platform {
namespace {

// Points into `call.args`, so the pointer is valid only while `call` lives. Gives nullptr both for
// args that are no object and for an absent key.
const Json* find(const CommandCall& call, std::string_view key) {
    if (!call.args.is_object()) {
        return nullptr;
    }
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

// `T` only picks the result type; the error text never depends on it.
template <class T> Arg<T> missing(const CommandCall& call, std::string_view key) {
    return std::unexpected(argument_error(call.name, key));
}

} // namespace

std::string argument_error(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`", key, command);
}

// No conversion is made: a number or a boolean at `key` counts as invalid.
Arg<std::string> read_string(const CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    if (!value || !value->is_string()) {
        return missing<std::string>(call, key);
    }
    return value->get<std::string>();
}

Arg<bool> read_bool(const CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    if (!value || !value->is_boolean()) {
        return missing<bool>(call, key);
    }
    return value->get<bool>();
}

Arg<std::int64_t> read_int64(const CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    // The parser keeps a number's kind: fractions and exponents become floats, non-negative
    // integers unsigned, so only those two integer kinds can be whole numbers as written.
    if (value && value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            auto n = value->get<std::uint64_t>();
            // A larger unsigned value, such as 9223372036854775808, is refused rather than wrapped
            // to a negative number.
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(n);
            }
        } else {
            return value->get<std::int64_t>();
        }
    }
    // Reached for an absent key, a non-integer such as 1.5 or "3", or an unsigned value too large
    // for int64.
    return missing<std::int64_t>(call, key);
}

// Integers count too and are converted to double; above 2^53 that conversion can round them.
Arg<double> read_number(const CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    if (!value || !value->is_number()) {
        return missing<double>(call, key);
    }
    return value->get<double>();
}

// Any kind counts as present, JSON null included; the value is returned as a copy.
Arg<Json> read_value(const CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    if (!value) {
        return missing<Json>(call, key);
    }
    return *value;
}

// Success answers JSON null, the same value the built-in operations reply with.
void answer(const Reply& reply, const std::expected<void, std::string>& outcome) {
    if (outcome) {
        reply(Json(nullptr));
    } else {
        reply(std::unexpected(outcome.error()));
    }
}

} // namespace pilloscope::platform
