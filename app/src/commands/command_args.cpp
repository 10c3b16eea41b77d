/*
 * Typed readers for page command arguments. Each looks its key up through find, checks the JSON
 * kind and either returns the value or the shared argument error. rects_from holds the shape rule
 * for hit rectangles; read_rects uses it on a keyed value.
 */
#include "commands/command_args.hpp"

#include <limits>

#include <fmt/format.h>

namespace pilloscope {
namespace {

// Arguments that are not an object give null, so every reader fails cleanly instead of looking
// keys up in an array or a scalar.
const platform::Json* find(const platform::CommandCall& call, std::string_view key) {
    if (!call.args.is_object()) {
        return nullptr;
    }
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

// T only fixes the expected type of the result; the error text depends on the command and the key
// alone.
template <class T> Arg<T> missing(const platform::CommandCall& call, std::string_view key) {
    return std::unexpected(argument_error(call.name, key));
}

} // namespace

std::string argument_error(std::string_view command, std::string_view key) {
    return fmt::format("invalid args `{}` for command `{}`", key, command);
}

Arg<std::string> read_string(const platform::CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    if (!value || !value->is_string()) {
        return missing<std::string>(call, key);
    }
    return value->get<std::string>();
}

Arg<bool> read_bool(const platform::CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    if (!value || !value->is_boolean()) {
        return missing<bool>(call, key);
    }
    return value->get<bool>();
}

Arg<std::int64_t> read_int64(const platform::CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    // The parser keeps a number's kind: fractions and exponents become floats, non-negative
    // integers unsigned, so only those two integer kinds can be whole numbers as written.
    if (value && value->is_number_integer()) {
        // For example, 9223372036854775808 parses as unsigned and exceeds the signed maximum, so
        // it fails. -5 is a signed integer and passes through.
        if (value->is_number_unsigned()) {
            auto n = value->get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(n);
            }
        } else {
            return value->get<std::int64_t>();
        }
    }
    return missing<std::int64_t>(call, key);
}

Arg<double> read_number(const platform::CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    // Integers count too: 3 reads as 3.0, and integers beyond 2^53 may round in the conversion.
    if (!value || !value->is_number()) {
        return missing<double>(call, key);
    }
    return value->get<double>();
}

Arg<platform::Json> read_value(const platform::CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    // Only a missing key fails; a present null is returned as a value.
    if (!value) {
        return missing<platform::Json>(call, key);
    }
    return *value;
}

Arg<std::vector<HitRect>> read_rects(const platform::CommandCall& call, std::string_view key) {
    const auto* value = find(call, key);
    // A missing key skips the shape check and fails the same way as a bad shape.
    auto rects = value ? rects_from(*value) : std::nullopt;
    if (!rects) {
        return missing<std::vector<HitRect>>(call, key);
    }
    return std::move(*rects);
}

std::optional<std::vector<HitRect>> rects_from(const platform::Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<HitRect> rects;
    rects.reserve(value.size());
    for (const auto& item : value) {
        // One malformed item rejects the whole list, so callers never get a partial one.
        if (!item.is_array() || item.size() != 4) {
            return std::nullopt;
        }
        for (const auto& n : item) {
            if (!n.is_number()) {
                return std::nullopt;
            }
        }
        rects.push_back({item[0].get<double>(), item[1].get<double>(), item[2].get<double>(),
                         item[3].get<double>()});
    }
    return rects;
}

} // namespace pilloscope
