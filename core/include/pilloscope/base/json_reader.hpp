#pragma once
// Strict reading of typed records from JSON text, the way every file of the program is read:
// exactly one value, exact keys, unknown keys skipped, a duplicate key or a value of the wrong
// type makes the whole text unreadable, and a record may also be written as an array of its
// fields in order.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

using Json = nlohmann::ordered_json;

enum class DuplicateKeys { reject, last_wins };

// Exactly one JSON value with only white space around it; none for anything else, for invalid
// UTF-8 and (with DuplicateKeys::reject) for an object anywhere that repeats a key.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text,
                                             DuplicateKeys duplicates = DuplicateKeys::reject);

// The fields of a record, by name, from an object (exact, case-sensitive keys; unknown keys
// skipped) or from an array (by position; more elements than fields fails). Each entry points
// into `value`, or is null when the field is absent. Any other value gives none.
[[nodiscard]] std::optional<std::vector<const Json*>>
record_fields(const Json& value, std::initializer_list<std::string_view> names);

// Typed field readers. An absent field (null pointer) leaves `out` unchanged and succeeds;
// a present field of the wrong type fails. Integers must be JSON integers (no fraction or
// exponent, not quoted) within the target's range.
[[nodiscard]] bool read_field(const Json* field, std::string& out);
[[nodiscard]] bool read_field(const Json* field, bool& out);
[[nodiscard]] bool read_field(const Json* field, std::int64_t& out);
[[nodiscard]] bool read_field(const Json* field, std::vector<std::string>& out);
// As above, but a JSON null reads as none.
[[nodiscard]] bool read_nullable_field(const Json* field, std::optional<std::int64_t>& out);

// A JSON integer within the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> json_int64(const Json& value);

// Compact and pretty (two-space) text. Invalid UTF-8 in strings is written as U+FFFD.
[[nodiscard]] std::string dump_compact(const Json& value);
[[nodiscard]] std::string dump_pretty(const Json& value);

} // namespace pilloscope
