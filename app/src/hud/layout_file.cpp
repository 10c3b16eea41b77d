#include "hud/layout_file.hpp"

#include <utility>

#include <pilloscope/base/files.hpp>
#include <pilloscope/base/json_reader.hpp>
#include <pilloscope/base/unicode.hpp>

namespace pilloscope {

std::filesystem::path layout_path() {
    return home() / ".pilloscope" / "layout.json";
}

LayoutJson default_layout() {
    return {{"arrange", "right"}, {"pills", LayoutJson::object()}};
}

LayoutJson load_layout() {
    // Bounded while it reads, so that a file growing meanwhile is never read past the bound.
    auto text = read_state_file(layout_path());
    if (!text || !is_valid_utf8(*text)) {
        return default_layout();
    }
    // The core's reader, which refuses nesting too deep to walk; moved out, since a copy
    // recurses once per nesting level.
    auto layout = parse_json(*text, DuplicateKeys::last_wins);
    if (!layout || !layout->is_object()) {
        return default_layout();
    }
    return std::move(*layout);
}

std::filesystem::path window_json_path() {
    return layout_path().replace_filename("window.json");
}

std::optional<LayoutJson> read_window_json() {
    auto text = read_state_file(window_json_path());
    if (!text) {
        return std::nullopt;
    }
    // Moved out, as in load_layout: a copy recurses once per nesting level.
    auto value = parse_json(*text, DuplicateKeys::last_wins);
    if (!value) {
        return std::nullopt;
    }
    return std::move(*value);
}

std::string layout_text(const LayoutJson& layout) {
    return dump_pretty(layout);
}

std::expected<void, std::string> write_layout(const LayoutJson& layout) {
    // replace_file writes at a link's target, so a linked layout file stays linked.
    return replace_file(layout_path(), layout_text(layout));
}

} // namespace pilloscope
