/*
 * JSON helpers over the nlohmann type Json. Text goes through parse_json, which never throws and
 * can refuse repeated keys; record_fields then picks named slots out of the result, and the
 * read_field overloads copy each slot into a typed value. An absent slot succeeds and leaves the
 * value unchanged, while a slot of the wrong type fails.
 */
#include "pilloscope/base/json_reader.hpp"

#include <limits>
#include <set>

namespace pilloscope {

std::optional<Json> parse_json(std::string_view text, DuplicateKeys duplicates) {
    // nlohmann keeps only the last of repeated keys, so repeats are caught while parsing.
    std::vector<std::set<std::string>> open_objects;
    bool repeated = false;
    Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty()) {
                open_objects.pop_back();
            }
            break;
        case Json::parse_event_t::key:
            if (!open_objects.empty() &&
                !open_objects.back().insert(parsed.get<std::string>()).second) {
                repeated = true;
            }
            break;
        default:
            break;
        }
        // Returning true keeps every value; the callback only watches.
        return true;
    };
    // The trailing false turns off exceptions, so bad text comes back as a discarded value.
    Json value = duplicates == DuplicateKeys::reject
                     ? Json::parse(text.begin(), text.end(), watch, false)
                     : Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || repeated) {
        return std::nullopt;
    }
    return value;
}

// An object is matched by key, in any order, ignoring unknown keys and leaving unmatched names
// null; an array is matched by position and may be shorter than names but not longer. Names
// {"id","at"} with [5] give {&5, null}.
std::optional<std::vector<const Json*>>
record_fields(const Json& value, std::initializer_list<std::string_view> names) {
    std::vector<const Json*> fields(names.size(), nullptr);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::size_t i = 0;
            for (std::string_view name : names) {
                if (it.key() == name) {
                    fields[i] = &it.value();
                    break;
                }
                ++i;
            }
        }
        return fields;
    }
    if (value.is_array()) {
        if (value.size() > names.size()) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            fields[i] = &value[i];
        }
        return fields;
    }
    return std::nullopt;
}

std::optional<std::int64_t> json_int64(const Json& value) {
    // nlohmann counts unsigned values as integers too, so they are excluded here and range-checked
    // below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Values above the int64 maximum, such as 2^63, give nullopt, as do floats.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

bool read_field(const Json* field, std::string& out) {
    if (field == nullptr) {
        return true;
    }
    if (!field->is_string()) {
        return false;
    }
    out = field->get<std::string>();
    return true;
}

bool read_field(const Json* field, bool& out) {
    if (field == nullptr) {
        return true;
    }
    if (!field->is_boolean()) {
        return false;
    }
    out = field->get<bool>();
    return true;
}

bool read_field(const Json* field, std::int64_t& out) {
    if (field == nullptr) {
        return true;
    }
    const auto n = json_int64(*field);
    if (!n) {
        return false;
    }
    out = *n;
    return true;
}

bool read_field(const Json* field, std::vector<std::string>& out) {
    if (field == nullptr) {
        return true;
    }
    if (!field->is_array()) {
        return false;
    }
    // Built apart so that a non-string item leaves `out` unchanged.
    std::vector<std::string> items;
    items.reserve(field->size());
    for (const Json& item : *field) {
        if (!item.is_string()) {
            return false;
        }
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
    return true;
}

bool read_nullable_field(const Json* field, std::optional<std::int64_t>& out) {
    if (field == nullptr) {
        return true;
    }
    // An explicit null clears the value, whereas an absent field keeps it.
    if (field->is_null()) {
        out.reset();
        return true;
    }
    std::int64_t value = 0;
    if (!read_field(field, value)) {
        return false;
    }
    out = value;
    return true;
}

std::string dump_compact(const Json& value) {
    // Indent -1 gives one line; replace swaps invalid UTF-8 for a replacement character instead of
    // throwing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

} // namespace pilloscope
