/*
 * Locates, reads and writes the layout file. read_small_file checks the size against
 * layout_file_limit both before and after reading. load_layout falls back to the default on a
 * failed read, on text that is not UTF-8 and on JSON that is not an object. write_layout renders
 * the layout with layout_text and replaces the file, resolving a symbolic link first.
 */
#include "layout/layout_file.hpp"

#include <system_error>

#include <pilloscope/base/files.hpp>
#include <pilloscope/base/unicode.hpp>

namespace pilloscope {

std::filesystem::path layout_path() {
    return home() / ".pilloscope" / "layout.json";
}

LayoutJson default_layout() {
    return {{"arrange", "right"}, {"pills", LayoutJson::object()}};
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size > layout_file_limit) {
        return std::nullopt;
    }
    auto bytes = read_file_bytes(path);
    // The file may have grown between the two looks.
    if (!bytes || bytes->size() > layout_file_limit) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

LayoutJson load_layout() {
    auto text = read_small_file(layout_path());
    if (!text || !is_valid_utf8(*text)) {
        return default_layout();
    }
    // Parsing without exceptions gives a discarded value for bad JSON, and that value is not an
    // object.
    LayoutJson layout = LayoutJson::parse(*text, nullptr, false);
    return layout.is_object() ? layout : default_layout();
}

std::string layout_text(const LayoutJson& layout) {
    return layout.dump(2, ' ', false, LayoutJson::error_handler_t::replace);
}

void write_layout(const LayoutJson& layout) {
    std::filesystem::path path = layout_path();
    std::error_code error;
    // A linked layout file stays linked: the link's target gets the new contents.
    if (std::filesystem::is_symlink(path, error)) {
        // canonical follows the whole chain of links; when it fails, as for a dangling link, the
        // link's own path is passed on.
        if (auto target = std::filesystem::canonical(path, error); !error) {
            path = target;
        }
    }
    (void)replace_file(path, layout_text(layout));
}

} // namespace pilloscope
