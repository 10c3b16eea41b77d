#pragma once
// Where a folder's repository keeps the files that decide its unpushed count, as git reports it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

struct GitLayout {
    std::string git_dir;    // absolute; a worktree's own folder under the common dir for worktrees
    std::string common_dir; // absolute; where the shared refs and config live
    std::string top;        // absolute work tree root
    std::string head;       // "HEAD" when detached, else the full name of HEAD's branch
    std::optional<std::string> upstream; // full name of the upstream's ref; none when unknown

    bool operator==(const GitLayout&) const = default;
};

// The arguments after "git -C <folder>" whose output parse_git_layout reads.
[[nodiscard]] std::vector<std::string> git_layout_arguments();

// Reads the output of git with git_layout_arguments(). `succeeded` is whether git exited with
// status 0; a failure still names the layout when only the upstream could not be resolved (no
// upstream configured, its ref missing, or a detached HEAD). None for anything else: fewer lines,
// a path that is not absolute, a HEAD that is neither "HEAD" nor a full ref name, or text that
// could hold a line break inside a name.
[[nodiscard]] std::optional<GitLayout> parse_git_layout(std::string_view out, bool succeeded);

} // namespace pilloscope
