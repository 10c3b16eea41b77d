#pragma once
// Symbolic links of an unpacked tree, judged as they will resolve once the tree is the
// program's folder.

#include <expected>
#include <filesystem>
#include <string>

namespace pilloscope::updating {

// At most this many links are followed for one link, as the kernel does; more counts as a loop.
inline constexpr int max_followed_links = 40;

// Resolves every link under `top` as if `top` were the root, following the links it passes
// through inside the tree: one that climbs above `top` on the way or ends outside it (an
// absolute target included), or passes more than max_followed_links links, is refused with a
// text that names it by its path from `top`'s parent. Whatever `top` is named, a way out
// through its name (`x -> .`, `y -> x/../top/file`) leads out, since the tree's name will be
// another one. Each link's target is walked once, however many links lead through it, so the
// check takes time in proportion to the tree and its links' targets.
[[nodiscard]] std::expected<void, std::string> check_tree_links(const std::filesystem::path& top);

} // namespace pilloscope::updating
