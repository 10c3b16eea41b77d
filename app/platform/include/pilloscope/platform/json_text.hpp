#pragma once
// JSON values as the bridge and the instance socket send them.

#include <string>

#include <pilloscope/platform/types.hpp>

namespace pilloscope::platform {

// Compact text; invalid UTF-8 in strings is written as U+FFFD rather than failing.
[[nodiscard]] inline std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace pilloscope::platform
