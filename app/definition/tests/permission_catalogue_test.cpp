/*
 * Checks the permission catalogue: which groups it holds, the allow and deny permission made for
 * each built-in command, how identifiers are spelled, and each group's default set. The tests walk
 * builtin_groups() and look each group up in the catalogue, so every command listed there is
 * checked against what the catalogue holds.
 */
#include "pilloscope/definition/permission_catalogue.hpp"

#include <set>

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

class CatalogueTest : public ::testing::Test {
protected:
    PermissionCatalogue catalogue = build_permission_catalogue();
};

TEST_F(CatalogueTest, HoldsTheCoreGroupAndEveryBuiltinGroup) {
    std::vector<std::string> names;
    for (const auto& [name, group] : catalogue) {
        names.push_back(name);
    }
    // The catalogue iterates in sorted name order, which puts the core group just before its
    // "core:" children.
    EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:window",
                                               "updater"}));
}

TEST_F(CatalogueTest, EveryCommandHasOneAllowAndOneDenyPermission) {
    for (const auto& builtin : builtin_groups()) {
        SCOPED_TRACE(builtin.name);
        const auto& group = catalogue.at(builtin.name);
        // Exactly one allow and one deny permission per command and nothing else, so two commands
        // give four permissions.
        EXPECT_EQ(group.permissions.size(), 2 * builtin.commands.size());
        EXPECT_TRUE(group.permission_sets.empty());
        EXPECT_FALSE(group.global_scope_schema.has_value());
        for (const auto& command : builtin.commands) {
            SCOPED_TRACE(command);
            const auto& allow = group.permissions.at(permission_identifier(Access::allow, command));
            const auto& deny = group.permissions.at(permission_identifier(Access::deny, command));
            EXPECT_EQ(allow.allowed_commands, std::vector<std::string>{command});
            EXPECT_TRUE(allow.denied_commands.empty());
            EXPECT_EQ(deny.denied_commands, std::vector<std::string>{command});
            EXPECT_TRUE(deny.allowed_commands.empty());
        }
        // Keys are the identifiers, and every allow- permission stands before every deny-.
        bool seen_deny = false;
        for (const auto& [id, permission] : group.permissions) {
            EXPECT_EQ(id, permission.identifier);
            EXPECT_FALSE(permission.version || permission.description || permission.allowed_scope ||
                         permission.denied_scope || permission.platforms);
            const bool deny = id.starts_with("deny-");
            EXPECT_TRUE(deny || id.starts_with("allow-")) << id;
            // Fails if an allow- identifier follows a deny- one; sorted keys put every "allow-"
            // before every "deny-".
            EXPECT_FALSE(seen_deny && !deny) << id;
            seen_deny = seen_deny || deny;
        }
    }
}

TEST_F(CatalogueTest, IdentifiersWriteUnderscoresAsDashes) {
    const auto& window = catalogue.at("core:window").permissions;
    // After the allow- or deny- prefix, set_ignore_cursor_events is spelled
    // set-ignore-cursor-events.
    EXPECT_TRUE(window.contains("allow-set-ignore-cursor-events"));
    EXPECT_TRUE(window.contains("deny-set-ignore-cursor-events"));
    EXPECT_TRUE(window.contains("allow-start-dragging"));
    EXPECT_TRUE(catalogue.at("updater").permissions.contains("deny-download-and-install"));
}

TEST_F(CatalogueTest, DefaultSets) {
    struct Case {
        const char* group;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {"core", {"core:event:default", "core:window:default", "core:app:default"}},
        {"core:app", {"allow-version", "allow-name"}},
        {"core:event", {"allow-listen", "allow-unlisten"}},
        {"core:window", {}},
        {"updater",
         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const auto& group = catalogue.at(c.group);
        ASSERT_TRUE(group.default_set.has_value());
        EXPECT_EQ(group.default_set->identifier, "default");
        EXPECT_EQ(group.default_set->description, "");
        EXPECT_EQ(group.default_set->permissions, c.members);
        for (const auto& member : group.default_set->permissions) {
            // The core group's members, such as core:event:default, name other groups' default
            // sets rather than permissions of its own, so only the other groups are checked here.
            if (std::string_view(c.group) != "core") {
                EXPECT_TRUE(group.permissions.contains(member)) << member;
            }
        }
    }
    // The core group holds no permissions of its own, only its default set.
    EXPECT_TRUE(catalogue.at("core").permissions.empty());
}

} // namespace
} // namespace pilloscope
