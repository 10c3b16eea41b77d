#include "pilloscope/definition/page_grants.hpp"

#include <algorithm>

namespace pilloscope {
namespace {

constexpr std::string_view builtin_prefix = "plugin:";

// A grant as a group and a permission or permission-set identifier within it.
struct GrantedPermission {
    std::string group;
    std::string identifier;
};

// What the pages get: the default set of "core" and two window permissions.
const std::vector<GrantedPermission>& granted_permissions() {
    static const std::vector<GrantedPermission> grants = {
        {"core", "default"},
        {"core:window", "allow-close"},
        {"core:window", "allow-start-dragging"},
    };
    return grants;
}

// A set member is either a plain identifier of the set's own group or a qualified
// "<group>:<identifier>" naming another group's.
GrantedPermission resolve_member(const std::string& group, const std::string& member) {
    const auto colon = member.rfind(':');
    if (colon == std::string::npos) {
        return {group, member};
    }
    return {member.substr(0, colon), member.substr(colon + 1)};
}

// Adds the command keys a permission or permission set allows. Unknown names add nothing;
// the depth bound keeps a set that names itself from looping.
void collect_allowed(const PermissionCatalogue& catalogue, const GrantedPermission& grant,
                     std::vector<std::string>& keys, int depth = 0) {
    const auto group = catalogue.find(grant.group);
    if (group == catalogue.end() || depth > 8) {
        return;
    }
    const PermissionSet* set = nullptr;
    if (grant.identifier == "default" && group->second.default_set) {
        set = &*group->second.default_set;
    } else if (const auto named = group->second.permission_sets.find(grant.identifier);
               named != group->second.permission_sets.end()) {
        set = &named->second;
    }
    if (set != nullptr) {
        for (const auto& member : set->permissions) {
            collect_allowed(catalogue, resolve_member(grant.group, member), keys, depth + 1);
        }
        return;
    }
    if (const auto permission = group->second.permissions.find(grant.identifier);
        permission != group->second.permissions.end()) {
        for (const auto& command : permission->second.allowed_commands) {
            keys.push_back(command_key(grant.group, command));
        }
    }
}

bool entry_matches(const GrantEntry& entry, std::string_view window_label) {
    // Our pages are always local, and each window holds one web view with the window's label.
    if (entry.context != PageContext::local) {
        return false;
    }
    const auto matches = [&](const std::string& pattern) {
        return glob_matches(pattern, window_label);
    };
    return std::any_of(entry.window_patterns.begin(), entry.window_patterns.end(), matches) ||
           std::any_of(entry.webview_patterns.begin(), entry.webview_patterns.end(), matches);
}

bool any_entry_matches(const std::map<std::string, std::vector<GrantEntry>>& table,
                       std::string_view key, std::string_view window_label) {
    const auto it = table.find(std::string(key));
    if (it == table.end()) {
        return false;
    }
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const GrantEntry& entry) { return entry_matches(entry, window_label); });
}

} // namespace

const std::vector<std::string>& granted_window_patterns() {
    static const std::vector<std::string> patterns = {"about", "dialog-*", "main", "settings"};
    return patterns;
}

std::string command_key(std::string_view group, std::string_view command) {
    std::string_view short_name = group;
    if (short_name.starts_with("core:")) {
        short_name.remove_prefix(5);
    }
    std::string key(builtin_prefix);
    key += short_name;
    key += '|';
    key += command;
    return key;
}

bool is_builtin_command(std::string_view key) {
    return key.starts_with(builtin_prefix);
}

bool glob_matches(std::string_view pattern, std::string_view label) {
    // Greedy matching with one backtrack point: the last "*" seen absorbs one more character
    // each time the rest fails, which is enough for patterns of literals and stars.
    std::size_t p = 0;
    std::size_t l = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_label = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_label = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++star_label;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

PageGrants build_page_grants(const PermissionCatalogue& catalogue) {
    std::vector<std::string> keys;
    for (const auto& grant : granted_permissions()) {
        collect_allowed(catalogue, grant, keys);
    }
    PageGrants grants;
    for (auto& key : keys) {
        auto& entries = grants.allowed_commands[std::move(key)];
        if (entries.empty()) {
            entries.push_back(
                GrantEntry{std::nullopt, granted_window_patterns(), {}, PageContext::local});
        }
    }
    return grants;
}

bool page_may_call(const PageGrants& grants, std::string_view key, std::string_view window_label) {
    if (!is_builtin_command(key) && !grants.own_commands_checked) {
        return true;
    }
    // A denial needs only a matching context: it holds for every window.
    if (const auto denied = grants.denied_commands.find(std::string(key));
        denied != grants.denied_commands.end() &&
        std::any_of(denied->second.begin(), denied->second.end(),
                    [](const GrantEntry& entry) { return entry.context == PageContext::local; })) {
        return false;
    }
    return any_entry_matches(grants.allowed_commands, key, window_label);
}

} // namespace pilloscope
