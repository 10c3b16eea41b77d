#pragma once
// The tray icon as a tray host sees it: the com.canonical.dbusmenu object that the program
// exports for its icon "loops", read and clicked over the session bus, and the icon's own
// StatusNotifierItem properties.

#include <gio/gio.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pilloscope::test_support {

struct DbusMenuNode {
    int id = 0;
    std::string type;  // "separator", or empty for an item
    std::string label; // as exported, with the protocol's mnemonic marks
    std::string text;  // as a tray host shows it
    bool enabled = true;
    std::string toggle_type; // "checkmark" for check items
    int toggle_state = -1;
    bool submenu = false; // children-display "submenu"
    bool icon = false;    // carries icon-data
    std::vector<DbusMenuNode> children;
};

// The protocol's labels mark the mnemonic with "_" and write a literal underscore as "__".
inline std::string shown_text(std::string_view label) {
    std::string text;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '_') {
            if (i + 1 < label.size() && label[i + 1] == '_') {
                text += '_';
                ++i;
            }
            continue;
        }
        text += label[i];
    }
    return text;
}

class DbusMenu {
public:
    // Finds the bus connection of the process; nothing works when it has none.
    explicit DbusMenu(pid_t pid) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus_) {
            return;
        }
        GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", nullptr);
        if (!names) {
            return;
        }
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(names, "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &name)) {
            if (name[0] != ':') {
                continue;
            }
            GVariant* owner =
                call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", g_variant_new("(s)", name));
            guint32 owner_pid = 0;
            if (owner) {
                g_variant_get(owner, "(u)", &owner_pid);
                g_variant_unref(owner);
            }
            if (static_cast<pid_t>(owner_pid) == pid) {
                names_.push_back(name);
            }
        }
        g_variant_iter_free(iter);
        g_variant_unref(names);
    }
    ~DbusMenu() {
        if (bus_) {
            g_object_unref(bus_);
        }
    }
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // The whole exported menu; nothing while it is not exported (yet).
    [[nodiscard]] std::optional<DbusMenuNode> layout() {
        GVariant* reply = nullptr;
        // A process may hold several connections; the menu is on one of them.
        for (const auto& name : names_) {
            reply = call(name.c_str(), menu_path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
            if (reply) {
                name_ = name;
                break;
            }
        }
        if (!reply) {
            return std::nullopt;
        }
        GVariant* root = g_variant_get_child_value(reply, 1);
        DbusMenuNode node = read_node(root);
        g_variant_unref(root);
        g_variant_unref(reply);
        return node;
    }

    // Sends the "clicked" event a tray host sends when the user chooses the item.
    bool click(int id) {
        if (name_.empty() && !layout()) {
            return false;
        }
        GVariant* done = call(name_.c_str(), menu_path, "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (done) {
            g_variant_unref(done);
        }
        return done != nullptr;
    }

    // A text property of the StatusNotifierItem "loops" (IconName, IconThemePath, ...);
    // nothing while the item is not exported (yet).
    [[nodiscard]] std::optional<std::string> item_text(const char* property) {
        for (const auto& name : names_) {
            GVariant* reply =
                call(name.c_str(), item_path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
            if (!reply) {
                continue;
            }
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            std::optional<std::string> text;
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                text = g_variant_get_string(value, nullptr);
            }
            g_variant_unref(value);
            g_variant_unref(reply);
            return text;
        }
        return std::nullopt;
    }

private:
    static constexpr const char* menu_path = "/org/ayatana/NotificationItem/loops/Menu";
    static constexpr const char* item_path = "/org/ayatana/NotificationItem/loops";

    GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                   GVariant* parameters) {
        return g_dbus_connection_call_sync(bus_, name, path, interface, method, parameters, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }

    static DbusMenuNode read_node(GVariant* item) {
        DbusMenuNode node;
        g_variant_get_child(item, 0, "i", &node.id);
        GVariant* props = g_variant_get_child_value(item, 1);
        const char* text = nullptr;
        if (g_variant_lookup(props, "label", "&s", &text)) {
            node.label = text;
            node.text = shown_text(node.label);
        }
        if (g_variant_lookup(props, "type", "&s", &text)) {
            node.type = text;
        }
        if (g_variant_lookup(props, "toggle-type", "&s", &text)) {
            node.toggle_type = text;
        }
        if (g_variant_lookup(props, "children-display", "&s", &text)) {
            node.submenu = std::string(text) == "submenu";
        }
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) {
            node.enabled = enabled;
        }
        gint32 state = -1;
        if (g_variant_lookup(props, "toggle-state", "i", &state)) {
            node.toggle_state = state;
        }
        if (GVariant* icon = g_variant_lookup_value(props, "icon-data", nullptr)) {
            node.icon = g_variant_n_children(icon) > 0;
            g_variant_unref(icon);
        }
        g_variant_unref(props);
        GVariant* children = g_variant_get_child_value(item, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            node.children.push_back(read_node(child));
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        return node;
    }

    GDBusConnection* bus_ = nullptr;
    std::vector<std::string> names_;
    std::string name_; // the connection that answered for the menu
};

} // namespace pilloscope::test_support
