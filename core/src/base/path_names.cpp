/*
 * Finds the last name in a slash-separated path, passing over trailing slashes and "." parts; a
 * last name of "..", or no name at all, gives nothing. "a/b/./" gives "b".
 */
#include "pilloscope/base/path_names.hpp"

namespace pilloscope {

std::optional<std::string_view> last_path_name(std::string_view path) {
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        const std::string_view last =
            slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!last.empty() && last != ".") {
            if (last == "..") {
                return std::nullopt;
            }
            return last;
        }
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        path = path.substr(0, slash);
    }
    return std::nullopt;
}

} // namespace pilloscope
