#pragma once
// Typed reading of a page command's arguments. Each reader looks up one key of the call's
// argument object and fails with argument_error naming the command and the key when the key
// is missing or holds the wrong kind of value; keys nobody reads are ignored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/types.hpp>

#include "shared_state.hpp"

namespace pilloscope {

template <class T> using Arg = std::expected<T, std::string>;

// The failure of a missing or mistyped argument.
[[nodiscard]] std::string argument_error(std::string_view command, std::string_view key);

// A JSON string; any other value fails.
[[nodiscard]] Arg<std::string> read_string(const platform::CommandCall& call, std::string_view key);

// JSON true or false; any other value (0, 1, "true", null) fails.
[[nodiscard]] Arg<bool> read_bool(const platform::CommandCall& call, std::string_view key);

// A JSON number written without fraction or exponent that fits a signed 64-bit integer:
// 12.0, 1e2, 12.5, "12" and anything past the signed range fail.
[[nodiscard]] Arg<std::int64_t> read_int64(const platform::CommandCall& call, std::string_view key);

// Any JSON number, as a 64-bit float.
[[nodiscard]] Arg<double> read_number(const platform::CommandCall& call, std::string_view key);

// Any JSON value that is present, null included.
[[nodiscard]] Arg<platform::Json> read_value(const platform::CommandCall& call,
                                             std::string_view key);

// An array of arrays of exactly four numbers each.
[[nodiscard]] Arg<std::vector<HitRect>> read_rects(const platform::CommandCall& call,
                                                   std::string_view key);

// The same shape rule on a bare value; nothing for any other shape.
[[nodiscard]] std::optional<std::vector<HitRect>> rects_from(const platform::Json& value);

} // namespace pilloscope
