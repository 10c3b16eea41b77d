#pragma once
// The permissions of the shell's built-in page operations: for every operation one
// permission that allows it and one that denies it, and for every group a default set.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pilloscope {

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions; // identifiers, in their stored order
};

struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier; // "allow-<command>" or "deny-<command>", "_" written "-"
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::ordered_json>> allowed_scope;
    std::optional<std::vector<nlohmann::ordered_json>> denied_scope;
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions; // by identifier
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::ordered_json> global_scope_schema;
};

// Group name ("core:window", "updater") to group, in ascending byte order.
using PermissionCatalogue = std::map<std::string, PermissionGroup>;

// The built-in operations of one group as our shell names them (lower-case words joined by
// "_"), and which of them the group's default set allows.
struct BuiltinGroup {
    std::string name;
    std::vector<std::string> commands;
    std::vector<std::string> default_commands;
};

// The shell's built-in groups: "core:app", "core:event", "core:window", "updater".
[[nodiscard]] const std::vector<BuiltinGroup>& builtin_groups();

enum class Access { allow, deny };

// "allow-" or "deny-" followed by the command with every "_" written "-".
[[nodiscard]] std::string permission_identifier(Access access, std::string_view command);

// The catalogue of builtin_groups(), plus the group "core" with no permission of its own,
// whose default set names the default sets of the other core groups ("core:app:default").
[[nodiscard]] PermissionCatalogue build_permission_catalogue();

} // namespace pilloscope
