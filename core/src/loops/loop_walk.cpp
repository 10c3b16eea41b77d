// The plain walk, for callers that want no memory between calls.

#include "pilloscope/loops/loop_walk.hpp"

#include "loop_walk_tree.hpp"

namespace pilloscope {

std::optional<std::chrono::system_clock::time_point>
walk_latest_activity(const std::filesystem::path& folder) {
    return time_of(walk_tree(folder.string(), nullptr).newest);
}

} // namespace pilloscope
