#pragma once
// The name a pill shows for a folder, the same for loops and sessions.

#include <optional>
#include <string_view>

namespace pilloscope {

// The last component of a path, ignoring trailing "/" and "." components; none when that is not
// a name (the path is empty, the root or ".", or ends in "..").
[[nodiscard]] std::optional<std::string_view> last_path_name(std::string_view path);

} // namespace pilloscope
