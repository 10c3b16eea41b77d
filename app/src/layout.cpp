#include "layout.hpp"

#include <pilloscope/json_reader.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace pilloscope {

std::filesystem::path layout_path() {
    std::filesystem::path relative = std::filesystem::path(".pilloscope") / "layout.json";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        return relative;
    }
    return std::filesystem::path(home) / relative;
}

LayoutJson load_layout() {
    LayoutJson fallback = {{"arrange", "right"}, {"pills", LayoutJson::object()}};
    std::error_code error;
    std::filesystem::path path = layout_path();
    // A FIFO or device in its place must not block the caller.
    if (!std::filesystem::is_regular_file(path, error)) {
        return fallback;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fallback;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The core's reader, which refuses nesting too deep to walk; moved out, since a copy
    // recurses once per nesting level.
    auto layout = parse_json(text.str(), DuplicateKeys::last_wins);
    if (!layout || !layout->is_object()) {
        return fallback;
    }
    return std::move(*layout);
}

} // namespace pilloscope
