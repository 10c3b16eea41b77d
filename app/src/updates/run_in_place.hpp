#pragma once
// The run in place after an update was taken back: this process becomes the previous version,
// which carries the notice and the guard on.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/single_instance.hpp>

namespace pilloscope {

// Replaces this process with `program` and `args`, carrying `notice` and `guard`, and no other
// descriptor above the standard streams. Returns only when that failed, with the system's
// reason.
[[nodiscard]] std::string exec_with_notice(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           std::string_view notice,
                                           const platform::InstanceHandles& guard = {});

// This process's own arguments as it was started, the program's name first.
[[nodiscard]] std::vector<std::string> own_arguments();

} // namespace pilloscope
