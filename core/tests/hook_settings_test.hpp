#pragma once
// What the program's hook entry for an event must look like, built apart from the code under
// test.

#include "pilloscope/base/json_reader.hpp"
#include "pilloscope/hooks/hook_commands.hpp"

#include <string_view>

namespace pilloscope::testing {

inline Json entry_for(std::string_view event) {
    Json hook = Json::object();
    hook["type"] = "command";
    hook["command"] = hook_command(event);
    hook["timeout"] = 5;
    Json entry = Json::object();
    entry["hooks"] = Json::array({hook});
    return entry;
}

} // namespace pilloscope::testing
