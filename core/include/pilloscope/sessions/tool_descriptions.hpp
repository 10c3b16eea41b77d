#pragma once
// The short texts that say what a tool call of the assistant does.

#include "pilloscope/base/json_reader.hpp"

#include <string>
#include <string_view>

namespace pilloscope {

// A short text of what a tool call does, at most 46 characters ("Editing main.cpp").
[[nodiscard]] std::string describe_tool(std::string_view name, const Json& input);

} // namespace pilloscope
