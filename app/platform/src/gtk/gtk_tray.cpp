// Tray icons through Ayatana AppIndicator, and menus built from plain data.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <system_error>

#include <fmt/format.h>

#include "gtk_backend.hpp"

namespace pilloscope::platform {
namespace {

// FNV-1a over the pixels: equal images share one file, so the pulse's frames are written
// once and reused.
std::uint64_t image_hash(const Image& image) {
    std::uint64_t hash = 1469598103934665603ULL;
    auto mix = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    };
    for (std::uint8_t byte : image.rgba) {
        mix(byte);
    }
    mix(static_cast<std::uint8_t>(image.width));
    mix(static_cast<std::uint8_t>(image.height));
    return hash;
}

void on_item_activated(GtkMenuItem* item, gpointer);

// A check item shows the state of the last rebuild, never the one a click toggled: GTK has
// already flipped it when this runs, so it is put back before the id is delivered.
void restore_check_state(GtkMenuItem* item) {
    if (!GTK_IS_CHECK_MENU_ITEM(item)) {
        return;
    }
    gboolean built = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "pilloscope-checked"));
    auto* check = GTK_CHECK_MENU_ITEM(item);
    if (gtk_check_menu_item_get_active(check) != built) {
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_item_activated),
                                        nullptr);
        gtk_check_menu_item_set_active(check, built);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_item_activated),
                                          nullptr);
    }
}

void on_item_activated(GtkMenuItem* item, gpointer) {
    restore_check_state(item);
    auto* backend =
        static_cast<GtkBackend*>(g_object_get_data(G_OBJECT(item), "pilloscope-backend"));
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pilloscope-id"));
    if (backend && id) {
        backend->menu_activated(id);
    }
}

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return {};
    }
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

// A submenu's parent item; with an icon it is an image item, the kind whose picture the
// exported tray menu carries.
GtkWidget* submenu_parent(const MenuEntry& entry) {
    auto pixbuf = entry.icon ? pixbuf_of(*entry.icon) : GObjectPtr<GdkPixbuf>();
    if (!pixbuf) {
        return gtk_menu_item_new_with_label(entry.text.c_str());
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* item = gtk_image_menu_item_new_with_label(entry.text.c_str());
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item),
                                  gtk_image_new_from_pixbuf(pixbuf.get()));
    gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(item), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return item;
}

} // namespace

std::expected<std::string, std::string> GtkBackend::write_icon(std::string_view id,
                                                               const Image& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
        return std::unexpected("the icon's pixels do not match its size");
    }
    std::string name = fmt::format("{}-{:016x}", id, image_hash(icon));
    std::filesystem::path file = icon_folder_.path() / (name + ".png");
    std::error_code error;
    if (std::filesystem::exists(file, error)) {
        return name;
    }
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
    GError* raw = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw, nullptr)) {
        GErrorPtr failure(raw);
        return std::unexpected(
            fmt::format("cannot write the tray icon: {}", failure ? failure->message : "?"));
    }
    return name;
}

Status GtkBackend::with_tray(std::string_view what, std::string_view id,
                             const std::function<Status(GtkTrayEntry&)>& work) {
    return on_main(
        what,
        [&]() -> Status {
            auto it = trays_.find(id);
            if (it == trays_.end()) {
                return std::unexpected(fmt::format("no tray icon {}", id));
            }
            return work(it->second);
        },
        Status(std::unexpect, loop_gone()));
}

void GtkBackend::remove_icon_files() {
    icon_folder_.remove();
}

GtkWidget* GtkBackend::build_menu(const Menu& menu) {
    GtkWidget* shell = gtk_menu_new();
    for (const auto& entry : menu.entries) {
        GtkWidget* item = nullptr;
        switch (entry.kind) {
        case MenuKind::separator:
            item = gtk_separator_menu_item_new();
            break;
        case MenuKind::check:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            g_object_set_data(G_OBJECT(item), "pilloscope-checked",
                              GINT_TO_POINTER(entry.checked ? 1 : 0));
            break;
        case MenuKind::submenu:
            // The parent only opens its submenu; its own activation is not a click to route.
            item = submenu_parent(entry);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(Menu{entry.children}));
            break;
        case MenuKind::standard:
            // Only Quit means something in a tray menu here; the others are macOS items.
            if (entry.standard != StandardItem::quit) {
                continue;
            }
            item = gtk_menu_item_new_with_label(entry.text.empty() ? "Quit" : entry.text.c_str());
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

Status GtkBackend::create_tray(const TrayOptions& options) {
    return on_main(
        "create_tray",
        [&]() -> Status {
            if (options.id.empty() || trays_.contains(options.id)) {
                return std::unexpected(
                    fmt::format("a tray icon \"{}\" cannot be made", options.id));
            }
            auto name = write_icon(options.id, options.icon);
            if (!name) {
                return std::unexpected(name.error());
            }
            GObjectPtr<AppIndicator> owned(app_indicator_new_with_path(
                options.id.c_str(), name->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                icon_folder_.path().c_str()));
            if (!owned) {
                return std::unexpected("the tray icon cannot be made");
            }
            AppIndicator* indicator = owned.get();
            GtkTrayEntry& entry = trays_[options.id];
            entry.indicator = std::move(owned);
            entry.icon_name = *name;
            app_indicator_set_icon_theme_path(indicator, icon_folder_.path().c_str());
            app_indicator_set_title(indicator, options.tooltip.c_str());
            app_indicator_set_menu(indicator, GTK_MENU(build_menu(options.menu)));
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

bool GtkBackend::has_tray(std::string_view id) {
    return on_main(
        "has_tray", [&] { return trays_.contains(id); }, false);
}

Status GtkBackend::set_tray_icon(std::string_view id, const Image& icon) {
    return with_tray("set_tray_icon", id, [&](GtkTrayEntry& entry) -> Status {
        auto name = write_icon(id, icon);
        if (!name) {
            return std::unexpected(name.error());
        }
        if (*name != entry.icon_name) {
            std::string description(id);
            app_indicator_set_icon_full(entry.indicator.get(), name->c_str(), description.c_str());
            entry.icon_name = *name;
        }
        return {};
    });
}

Status GtkBackend::set_tray_menu(std::string_view id, const Menu& menu) {
    return with_tray("set_tray_menu", id, [&](GtkTrayEntry& entry) -> Status {
        app_indicator_set_menu(entry.indicator.get(), GTK_MENU(build_menu(menu)));
        return {};
    });
}

Status GtkBackend::set_tray_tooltip(std::string_view id, std::string_view text) {
    return with_tray("set_tray_tooltip", id, [&](GtkTrayEntry& entry) -> Status {
        // The indicator protocol has no tooltip; its title is what trays show instead.
        std::string title(text);
        app_indicator_set_title(entry.indicator.get(), title.c_str());
        return {};
    });
}

} // namespace pilloscope::platform
