#pragma once
// Which pages may call which of the shell's built-in operations, by the calling window's
// label. The program's own commands ("get_status", "dismiss_loop", ...) are outside it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pilloscope/definition/permission_catalogue.hpp"

namespace pilloscope {

// Where a page comes from: the program's own pages, or pages from an address pattern.
enum class PageContext { local, remote };

struct GrantEntry {
    std::optional<std::uint64_t> scope_id;
    std::vector<std::string> window_patterns; // globs over window labels; "*" is any run
    std::vector<std::string> webview_patterns;
    PageContext context = PageContext::local;
};

struct CommandScope {
    std::vector<nlohmann::ordered_json> allow;
    std::vector<nlohmann::ordered_json> deny;
};

struct PageGrants {
    // Command key ("plugin:window|close") to its entries, in ascending byte order.
    std::map<std::string, std::vector<GrantEntry>> allowed_commands;
    std::map<std::string, std::vector<GrantEntry>> denied_commands;
    std::map<std::uint64_t, CommandScope> command_scopes;
    std::map<std::string, CommandScope> global_scopes;
    // Whether the program's own commands are looked up too; they are open to every page.
    bool own_commands_checked = false;
};

// The window labels whose pages get the grants: "about", "dialog-*", "main", "settings".
[[nodiscard]] const std::vector<std::string>& granted_window_patterns();

// "plugin:<group's short name>|<command>"; the short name drops a leading "core:".
[[nodiscard]] std::string command_key(std::string_view group, std::string_view command);

// True for the key of a built-in operation ("plugin:..."), false for the program's own.
[[nodiscard]] bool is_builtin_command(std::string_view key);

// A glob over a whole label: "*" stands for any run of characters (also none), every other
// character for itself.
[[nodiscard]] bool glob_matches(std::string_view pattern, std::string_view label);

// The grants of the default set of "core" and of the window operations "close" and
// "start_dragging", for the windows of granted_window_patterns(), local pages only, no scope.
// Nothing of the group "updater" is granted.
[[nodiscard]] PageGrants build_page_grants(const PermissionCatalogue& catalogue);

// The shell's check of one page call, made from a page of ours (local) in the window
// `window_label`. A built-in key is refused when it is denied for local pages, when it is
// not allowed, or when no allowing entry's window pattern matches the label. A key of the program's
// own commands is allowed unless the grants say own commands are checked, in which case the same
// rules apply to it.
[[nodiscard]] bool page_may_call(const PageGrants& grants, std::string_view key,
                                 std::string_view window_label);

} // namespace pilloscope
