/*
 * Builds the permission catalogue of the shell's built-in operations from the fixed list of
 * builtin_groups. For every command build_group makes one allow and one deny permission, plus a
 * default set made of the allow identifiers of the group's default commands.
 * build_permission_catalogue adds the group "core", which has no permission of its own and whose
 * default set only names other groups' default sets.
 */
#include "pilloscope/definition/permission_catalogue.hpp"

#include <algorithm>

namespace pilloscope {
namespace {

constexpr std::string_view core_group = "core";
constexpr std::string_view default_set_id = "default";

// The core groups whose default sets the default set of "core" names, in its stored order.
constexpr std::string_view core_default_members[] = {"core:event", "core:window", "core:app"};

PermissionGroup build_group(const BuiltinGroup& builtin) {
    PermissionGroup group;
    for (const auto& command : builtin.commands) {
        // Example: "set_focus" yields "allow-set-focus", which allows it, and "deny-set-focus",
        // which denies it; the command lists keep the underscore, only the identifier uses "-".
        for (const Access access : {Access::allow, Access::deny}) {
            Permission permission;
            permission.identifier = permission_identifier(access, command);
            (access == Access::allow ? permission.allowed_commands : permission.denied_commands)
                .push_back(command);
            // emplace keeps the first permission for an identifier, so two commands that differ
            // only by "_" against "-" would share one entry.
            group.permissions.emplace(permission.identifier, std::move(permission));
        }
    }
    // The default set holds allow identifiers only; for "core:window" the default command list is
    // empty, so its set exists but names nothing.
    PermissionSet defaults{std::string(default_set_id), "", {}};
    for (const auto& command : builtin.default_commands) {
        defaults.permissions.push_back(permission_identifier(Access::allow, command));
    }
    group.default_set = std::move(defaults);
    return group;
}

} // namespace

const std::vector<BuiltinGroup>& builtin_groups() {
    // The window setters are the operations our native side performs on page windows; they
    // are listed so that each has its deny permission, and no default set holds them.
    static const std::vector<BuiltinGroup> groups = {
        {"core:app", {"name", "version"}, {"version", "name"}},
        {"core:event", {"listen", "unlisten"}, {"listen", "unlisten"}},
        {"core:window",
         {"center", "close", "hide", "set_focus", "set_ignore_cursor_events", "set_position",
          "set_size", "show", "start_dragging"},
         {}},
        {"updater",
         {"check", "download", "download_and_install", "install"},
         {"check", "download", "install", "download_and_install"}},
    };
    return groups;
}

std::string permission_identifier(Access access, std::string_view command) {
    std::string id = access == Access::allow ? "allow-" : "deny-";
    id += command;
    std::replace(id.begin(), id.end(), '_', '-');
    return id;
}

PermissionCatalogue build_permission_catalogue() {
    PermissionCatalogue catalogue;
    PermissionGroup core;
    // Members come out as "core:event:default" and so on; page_grants splits them at the last
    // colon into group "core:event" and identifier "default".
    core.default_set = PermissionSet{std::string(default_set_id), "", {}};
    for (const auto member : core_default_members) {
        core.default_set->permissions.push_back(std::string(member) + ':' +
                                                std::string(default_set_id));
    }
    for (const auto& builtin : builtin_groups()) {
        catalogue.emplace(builtin.name, build_group(builtin));
    }
    // The map orders by name, so "core" sorts before "core:app"; no built-in group is named
    // "core", so this emplace always inserts.
    catalogue.emplace(std::string(core_group), std::move(core));
    return catalogue;
}

} // namespace pilloscope
