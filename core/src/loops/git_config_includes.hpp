#pragma once
// The files a git configuration file pulls in through its include sections.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// Every "path" of an [include] or [includeIf "..."] section of the configuration text read from
// `file`, whatever the condition, resolved as git resolves it: "~/" against `home`, a relative
// path against `file`'s folder. None when a path is written in a form this reader does not follow
// exactly (escapes, inner quotes, comments after a value, "~user", "%(prefix)/"), so that a caller
// never trusts a partial list.
[[nodiscard]] std::optional<std::vector<std::string>>
config_include_paths(std::string_view text, const std::string& file, const std::string& home);

} // namespace pilloscope
