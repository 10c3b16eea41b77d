// The one git call that tells where a repository's count-deciding files are.

#include "git_layout.hpp"

namespace pilloscope {
namespace {

// A final "\n" adds no empty line ("a\nb\n" gives "a" and "b"), while empty lines between breaks
// are kept and a last piece without "\n" is still a line.
std::vector<std::string_view> lines_of(std::string_view out) {
    std::vector<std::string_view> lines;
    while (!out.empty()) {
        const auto end = out.find('\n');
        lines.push_back(out.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        out.remove_prefix(end + 1);
    }
    return lines;
}

// A NUL anywhere rejects the path.
bool absolute(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

bool full_ref(std::string_view name) {
    return name.starts_with("refs/") && name.find("..") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

std::vector<std::string> git_layout_arguments() {
    // "@{u}" last: when it cannot be resolved git has already printed everything before it.
    return {"rev-parse",
            "--path-format=absolute",
            "--absolute-git-dir",
            "--git-common-dir",
            "--show-toplevel",
            "--symbolic-full-name",
            "HEAD",
            "@{u}"};
}

std::optional<GitLayout> parse_git_layout(std::string_view out, bool succeeded) {
    const auto lines = lines_of(out);
    // Five lines are always accepted; four only when git failed, having stopped at "@{u}".
    if (lines.size() != 5 && (succeeded || lines.size() != 4)) {
        return std::nullopt;
    }
    GitLayout layout{std::string(lines[0]), std::string(lines[1]), std::string(lines[2]),
                     std::string(lines[3]), std::nullopt};
    if (!absolute(layout.git_dir) || !absolute(layout.common_dir) || !absolute(layout.top) ||
        (layout.head != "HEAD" && !full_ref(layout.head))) {
        return std::nullopt;
    }
    // Only a success sets the upstream; a failure that still printed five lines leaves it none.
    if (succeeded) {
        if (!full_ref(lines[4])) {
            return std::nullopt;
        }
        layout.upstream = std::string(lines[4]);
    }
    return layout;
}

} // namespace pilloscope
