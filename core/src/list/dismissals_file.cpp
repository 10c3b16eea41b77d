/*
 * Keeps dismissals as a flat JSON object that maps each id to a string, stored in dismissed.json
 * beside the config file. Parsing is all-or-nothing: a non-object, or any value that is not a
 * string, rejects the whole file. load_dismissed treats that the same as no readable text, meaning
 * no dismissals. Dismissal times are decimal strings, read back by parse_dismissal_time.
 */
#include "pilloscope/list/dismissals_file.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/json_reader.hpp"
#include "pilloscope/config/config.hpp"

#include <charconv>

namespace pilloscope {

std::filesystem::path dismissed_path() {
    return config_path().parent_path() / "dismissed.json";
}

std::optional<DismissalMap> parse_dismissed(std::string_view text) {
    // A key that appears twice keeps its last value.
    const auto value = parse_json(text, DuplicateKeys::last_wins);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    DismissalMap map;
    for (auto it = value->begin(); it != value->end(); ++it) {
        if (!it.value().is_string()) {
            return std::nullopt;
        }
        map[it.key()] = it.value().get<std::string>();
    }
    return map;
}

std::string dismissed_to_json(const DismissalMap& map) {
    Json object = Json::object();
    for (const auto& [id, value] : map) {
        object[id] = value;
    }
    return dump_pretty(object);
}

DismissalMap load_dismissed() {
    const auto text = read_state_file(dismissed_path());
    if (!text) {
        return {};
    }
    return parse_dismissed(*text).value_or(DismissalMap{});
}

std::optional<std::int64_t> parse_dismissal_time(std::string_view value) {
    // from_chars takes a "-" but not a "+"; a sign must be followed by a digit either way.
    if (value.starts_with('+')) {
        value.remove_prefix(1);
        if (value.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // Trailing text such as "5x" is refused, as is a value outside int64.
    if (error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return number;
}

} // namespace pilloscope
