#include "layout.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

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
    LayoutJson layout = LayoutJson::parse(text.str(), nullptr, false);
    // Returned by move: a copy would recurse once per nesting level of the file.
    if (!layout.is_object()) {
        return fallback;
    }
    return layout;
}

} // namespace pilloscope
