// The tray's GtkMenu: built from plain data, and later given a new model's looks in place.

#include <memory>

#include "gtk_backend.hpp"
#include "image_pixbuf.hpp"

namespace pilloscope::platform {
namespace {

void on_item_activated(GtkMenuItem* item, gpointer);

// Sets a check item's state without delivering a click.
void set_checked(GtkCheckMenuItem* check, bool checked) {
    g_object_set_data(G_OBJECT(check), "pilloscope-checked", GINT_TO_POINTER(checked ? 1 : 0));
    if (gtk_check_menu_item_get_active(check) == checked) {
        return;
    }
    g_signal_handlers_block_by_func(check, reinterpret_cast<gpointer>(on_item_activated), nullptr);
    gtk_check_menu_item_set_active(check, checked);
    g_signal_handlers_unblock_by_func(check, reinterpret_cast<gpointer>(on_item_activated),
                                      nullptr);
}

void on_item_activated(GtkMenuItem* item, gpointer) {
    // A check item shows the state of the model last given, never the one a click toggled:
    // GTK has already flipped it when this runs, so it is put back before the id is delivered.
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        set_checked(GTK_CHECK_MENU_ITEM(item),
                    GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "pilloscope-checked")));
    }
    auto* backend =
        static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(item), "pilloscope-backend"));
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pilloscope-id"));
    if (backend && id) {
        backend->menu_activated(id);
    }
}

// A submenu's parent item; with an icon it is an image item, the kind whose picture the
// exported tray menu carries. An icon whose pixels are unusable still makes an image item,
// without a picture, so that the kind of widget follows the menu's shape alone.
GtkWidget* submenu_parent(const MenuEntry& entry) {
    if (!entry.icon) {
        return gtk_menu_item_new_with_label(entry.text.c_str());
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* item = gtk_image_menu_item_new_with_label(entry.text.c_str());
    if (auto pixbuf = image_pixbuf(*entry.icon)) {
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item),
                                      gtk_image_new_from_pixbuf(pixbuf.get()));
    }
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return item;
}

void set_icon(GtkWidget* item, const Image& icon) {
    auto pixbuf = image_pixbuf(icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!GTK_IS_IMAGE_MENU_ITEM(item)) {
        return;
    }
    GtkWidget* image = gtk_image_menu_item_get_image(GTK_IMAGE_MENU_ITEM(item));
    if (GTK_IS_IMAGE(image)) {
        if (pixbuf) {
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf.get());
        } else {
            gtk_image_clear(GTK_IMAGE(image));
        }
    } else if (pixbuf) {
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item),
                                      gtk_image_new_from_pixbuf(pixbuf.get()));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Only Quit means something in a tray menu here; the other standard items are macOS ones.
bool has_widget(const MenuEntry& entry) {
    return entry.kind != MenuKind::standard || entry.standard == StandardItem::quit;
}

std::string label_of(const MenuEntry& entry) {
    return entry.kind == MenuKind::standard && entry.text.empty() ? "Quit" : entry.text;
}

struct FreeList {
    void operator()(GList* list) const { g_list_free(list); }
};

// Gives the items of `shell`, built from `shown`, the looks of `wanted`, an entry list of
// the same shape; only what differs is touched, so a tray host hears of that alone. False
// when the widgets do not match the entries, which then stay partly changed.
bool update_items(GtkWidget* shell, const std::vector<MenuEntry>& shown,
                  const std::vector<MenuEntry>& wanted) {
    std::unique_ptr<GList, FreeList> items(gtk_container_get_children(GTK_CONTAINER(shell)));
    GList* item = items.get();
    for (std::size_t i = 0; i < wanted.size() && i < shown.size(); ++i) {
        const MenuEntry& before = shown[i];
        const MenuEntry& after = wanted[i];
        if (!has_widget(after)) {
            continue;
        }
        if (!item || !GTK_IS_MENU_ITEM(item->data)) {
            return false;
        }
        GtkWidget* widget = GTK_WIDGET(item->data);
        item = item->next;
        if (after.kind == MenuKind::separator) {
            continue;
        }
        if (label_of(after) != label_of(before)) {
            // On the label itself, not through the item: the menu service exports the item's
            // own label property as it is, so an underscore would become a mnemonic there,
            // while the label's text it escapes.
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
            if (!GTK_IS_LABEL(label)) {
                return false;
            }
            gtk_label_set_text(GTK_LABEL(label), label_of(after).c_str());
        }
        if (after.enabled != before.enabled) {
            gtk_widget_set_sensitive(widget, after.enabled);
        }
        if (after.kind == MenuKind::check && GTK_IS_CHECK_MENU_ITEM(widget)) {
            set_checked(GTK_CHECK_MENU_ITEM(widget), after.checked);
        }
        if (after.kind == MenuKind::submenu) {
            if (after.icon && after.icon != before.icon) {
                set_icon(widget, *after.icon);
            }
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget));
            if (!submenu || !update_items(submenu, before.children, after.children)) {
                return false;
            }
        }
    }
    return item == nullptr;
}

} // namespace

GtkWidget* GtkBackend::build_menu(const Menu& menu) {
    GtkWidget* shell = gtk_menu_new();
    for (const auto& entry : menu.entries) {
        if (!has_widget(entry)) {
            continue;
        }
        GtkWidget* item = nullptr;
        switch (entry.kind) {
        case MenuKind::separator:
            item = gtk_separator_menu_item_new();
            break;
        case MenuKind::check:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            set_checked(GTK_CHECK_MENU_ITEM(item), entry.checked);
            break;
        case MenuKind::submenu:
            // The parent only opens its submenu; its own activation is not a click to route.
            item = submenu_parent(entry);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(Menu{entry.children}));
            break;
        case MenuKind::standard:
            item = gtk_menu_item_new_with_label(label_of(entry).c_str());
            g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                 static_cast<GtkBackend*>(data)->exit(0);
                             }),
                             this);
            break;
        case MenuKind::item:
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            break;
        }
        gtk_widget_set_sensitive(item, entry.enabled);
        if (entry.kind == MenuKind::item || entry.kind == MenuKind::check) {
            g_object_set_data(G_OBJECT(item), "pilloscope-backend", this);
            g_object_set_data_full(G_OBJECT(item), "pilloscope-id", g_strdup(entry.id.c_str()),
                                   g_free);
            // Set after the check state, so building the menu delivers no click.
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), nullptr);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
    gtk_widget_show_all(shell);
    return shell;
}

bool GtkBackend::update_menu(GtkWidget* shell, const Menu& shown, const Menu& wanted) {
    return update_items(shell, shown.entries, wanted.entries);
}

} // namespace pilloscope::platform
