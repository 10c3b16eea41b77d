#pragma once
// What the program's hook entry for an event must look like, built apart from the code under
// test.

#include "pilloscope/base/json_reader.hpp"
#include "pilloscope/hooks/hook_commands.hpp"

#include <filesystem>
#include <string_view>

namespace pilloscope::test_support {

// Settings files people published, kept beside our own checkout only; the tests that walk them
// skip where it is missing.
inline const std::filesystem::path settings_corpus =
    std::filesystem::path(PILLOSCOPE_SHARED_CORPUS) / "claude-settings";

inline Json entry_for(std::string_view event) {
    Json hook = Json::object();
    hook["type"] = "command";
    hook["command"] = hook_command(event);
    hook["timeout"] = 5;
    Json entry = Json::object();
    entry["hooks"] = Json::array({hook});
    return entry;
}

} // namespace pilloscope::test_support
