#pragma once
// Typed reading of a page command's arguments. Each reader looks up one key of the call's
// argument object and fails with argument_error naming the command and the key when the key
// is missing or holds the wrong kind of value; keys nobody reads are ignored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pilloscope/platform/types.hpp>

namespace pilloscope::platform {

template <class T> using Arg = std::expected<T, std::string>;

// The failure of a missing or mistyped argument.
[[nodiscard]] std::string argument_error(std::string_view command, std::string_view key);

// A JSON string; any other value fails.
[[nodiscard]] Arg<std::string> read_string(const CommandCall& call, std::string_view key);

// JSON true or false; any other value (0, 1, "true", null) fails.
[[nodiscard]] Arg<bool> read_bool(const CommandCall& call, std::string_view key);

// A JSON number written without fraction or exponent that fits a signed 64-bit integer:
// 12.0, 1e2, 12.5, "12" and anything past the signed range fail.
[[nodiscard]] Arg<std::int64_t> read_int64(const CommandCall& call, std::string_view key);

// Any JSON number, as a 64-bit float.
[[nodiscard]] Arg<double> read_number(const CommandCall& call, std::string_view key);

// Any JSON value that is present, null included.
[[nodiscard]] Arg<Json> read_value(const CommandCall& call, std::string_view key);

// The argument that was read; one that could not be is answered with its error through
// `reply`, and gives none.
template <class T> [[nodiscard]] std::optional<T> or_answer(Arg<T> argument, const Reply& reply) {
    if (!argument) {
        reply(std::unexpected(std::move(argument.error())));
        return std::nullopt;
    }
    return std::move(*argument);
}

// Answers a body's outcome: null on success, the error text otherwise.
void answer(const Reply& reply, const std::expected<void, std::string>& outcome);

} // namespace pilloscope::platform
