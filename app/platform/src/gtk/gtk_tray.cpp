// Tray icons through Ayatana AppIndicator.

#include <system_error>

#include <fmt/format.h>

#include "gtk_backend.hpp"
#include "image_pixbuf.hpp"
#include "pilloscope/platform/menu_shape.hpp"

namespace pilloscope::platform {
namespace {

// FNV-1a over the pixels: equal images share one file, so the pulse's frames are written
// once and reused.
std::uint64_t image_hash(const Image& image) {
    // The hash starts from the fixed FNV-1a basis; each byte is XORed in and then multiplied by
    // the FNV prime, so a change in any pixel byte changes the result.
    std::uint64_t hash = 1469598103934665603ULL;
    auto mix = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    };
    for (std::uint8_t byte : image.rgba) {
        mix(byte);
    }
    // The size is mixed after the pixels, so the same bytes laid out as 2x8 and as 4x4 give
    // different names. Only the low byte of each dimension is mixed.
    mix(static_cast<std::uint8_t>(image.width));
    mix(static_cast<std::uint8_t>(image.height));
    return hash;
}

} // namespace

// The icon's name is the absolute path of its file and the indicator has no icon theme path:
// a tray host given a theme path builds a new icon theme on every change of the icon (a scan of
// every theme on the system, 11 times a second while the icon ripples), while a path it loads
// straight from the file.
std::expected<std::string, std::string> GtkBackend::write_icon(std::string_view id,
                                                               const Image& icon) {
    if (!pixels_fit(icon)) {
        return std::unexpected(std::string(unfit_pixels));
    }
    // The name joins the tray id with the hash as sixteen hex digits, as in
    // "main-00000000deadbeef.png", so each tray keeps its own files in the icon folder.
    std::filesystem::path file =
        icon_folder_.path() / fmt::format("{}-{:016x}.png", id, image_hash(icon));
    std::error_code error;
    // A file already there is reused without being written again. If the check itself fails, the
    // error code is set, exists returns false, and the icon is written anew.
    if (std::filesystem::exists(file, error)) {
        return file.native();
    }
    auto pixbuf = image_pixbuf(icon);
    GError* raw = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw, nullptr)) {
        // Taking ownership frees the GError on every path. A failed save that gave no error
        // reports "?".
        GErrorPtr failure(raw);
        return std::unexpected(
            fmt::format("cannot write the tray icon: {}", failure ? failure->message : "?"));
    }
    return file.native();
}

Status GtkBackend::with_tray(std::string_view what, std::string_view id,
                             const std::function<Status(GtkTrayEntry&)>& work) {
    // The lookup and the work run on the main loop. If that loop is gone, the caller gets the
    // loop_gone status instead.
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

Status GtkBackend::create_tray(const TrayOptions& options) {
    return on_main(
        "create_tray",
        [&]() -> Status {
            // An empty id or one already in use is refused before any file or indicator is made.
            if (options.id.empty() || trays_.contains(options.id)) {
                return std::unexpected(
                    fmt::format("a tray icon \"{}\" cannot be made", options.id));
            }
            // The icon is written first, so a failure here leaves trays_ without an entry.
            auto name = write_icon(options.id, options.icon);
            if (!name) {
                return std::unexpected(name.error());
            }
            GObjectPtr<AppIndicator> owned(app_indicator_new(
                options.id.c_str(), name->c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
            if (!owned) {
                return std::unexpected("the tray icon cannot be made");
            }
            AppIndicator* indicator = owned.get();
            // The map entry is made only once the indicator exists. Ownership then moves into it,
            // and the raw pointer stays usable for the calls that follow.
            GtkTrayEntry& entry = trays_[options.id];
            entry.indicator = std::move(owned);
            entry.icon_name = *name;
            // The stored model is what update_tray_menu compares shapes against and diffs from.
            entry.menu = options.menu;
            app_indicator_set_title(indicator, options.tooltip.c_str());
            app_indicator_set_menu(indicator, GTK_MENU(build_menu(options.menu)));
            app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
            // ask_tray_host acts on the first tray only and checks for a host without waiting.
            ask_tray_host();
            return {};
        },
        Status(std::unexpect, loop_gone()));
}

bool GtkBackend::has_tray(std::string_view id) {
    // If the main loop is gone, the answer is false.
    return on_main(
        "has_tray", [&] { return trays_.contains(id); }, false);
}

Status GtkBackend::set_tray_icon(std::string_view id, const Image& icon) {
    return with_tray("set_tray_icon", id, [&](GtkTrayEntry& entry) -> Status {
        auto name = write_icon(id, icon);
        if (!name) {
            return std::unexpected(name.error());
        }
        // Equal images give the same path, so a repeated frame of the pulse makes no call to the
        // indicator.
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
        // A whole new GtkMenu replaces the old one, so this also works when the shape changes.
        app_indicator_set_menu(entry.indicator.get(), GTK_MENU(build_menu(menu)));
        entry.menu = menu;
        return {};
    });
}

Status GtkBackend::update_tray_menu(std::string_view id, const Menu& menu) {
    return with_tray("update_tray_menu", id, [&](GtkTrayEntry& entry) -> Status {
        if (!same_shape(entry.menu, menu)) {
            return std::unexpected("the menu's shape differs from the one exported");
        }
        GtkMenu* shown = app_indicator_get_menu(entry.indicator.get());
        // If update_menu fails, the widgets may be partly changed, but entry.menu keeps the old
        // model.
        if (!shown || !update_menu(GTK_WIDGET(shown), entry.menu, menu)) {
            return std::unexpected("the exported menu does not match its model");
        }
        entry.menu = menu;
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
