// Tray icons as plain records.

#include "fake_backend.hpp"
#include "pilloscope/platform/menu_shape.hpp"

namespace pilloscope::platform {

// Returns a copy of the record, or nullopt for an unknown id.
std::optional<FakeTray> FakePlatform::tray(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? std::nullopt : std::optional(it->second);
}

// A second create with the same id replaces the earlier record instead of failing.
Status FakePlatform::create_tray(const TrayOptions& options) {
    return main_op<Status>("create_tray", fmt::format("create_tray {}", options.id),
                           [&]() -> Status {
                               trays_[options.id] = FakeTray{options};
                               return {};
                           });
}

// There is no gate and no injected failure here; the call is logged and answered from trays_.
bool FakePlatform::has_tray(std::string_view id) {
    return on_main(
        "has_tray",
        [&] {
            std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("has_tray {}", id));
            return trays_.contains(id);
        },
        false);
}

namespace {

// Edits the tray's options in place and reports success whenever the id is known.
template <class Trays, class F> Status with_tray(Trays& trays, std::string_view id, F change) {
    auto it = trays.find(id);
    if (it == trays.end()) {
        return std::unexpected(fmt::format("no tray icon {}", id));
    }
    change(it->second.options);
    return {};
}

} // namespace

Status FakePlatform::set_tray_icon(std::string_view id, const Image& icon) {
    return main_op<Status>("set_tray_icon", fmt::format("set_tray_icon {}", id), [&] {
        return with_tray(trays_, id, [&](TrayOptions& t) { t.icon = icon; });
    });
}

Status FakePlatform::set_tray_menu(std::string_view id, const Menu& menu) {
    return main_op<Status>("set_tray_menu", fmt::format("set_tray_menu {}", id), [&] {
        return with_tray(trays_, id, [&](TrayOptions& t) { t.menu = menu; });
    });
}

// An unknown id fails first. The menu is then replaced only when same_shape accepts it against the
// current one; otherwise the call fails and the current menu stays. set_tray_menu, by contrast,
// takes any menu.
Status FakePlatform::update_tray_menu(std::string_view id, const Menu& menu) {
    return main_op<Status>("update_tray_menu", fmt::format("update_tray_menu {}", id), [&] {
        auto it = trays_.find(id);
        if (it == trays_.end()) {
            return Status(std::unexpect, fmt::format("no tray icon {}", id));
        }
        if (!same_shape(it->second.options.menu, menu)) {
            return Status(std::unexpect, "the menu's shape differs from the one exported");
        }
        it->second.options.menu = menu;
        return Status();
    });
}

// The tooltip text is copied into the options.
Status FakePlatform::set_tray_tooltip(std::string_view id, std::string_view text) {
    return main_op<Status>("set_tray_tooltip", fmt::format("set_tray_tooltip {}", id), [&] {
        return with_tray(trays_, id, [&](TrayOptions& t) { t.tooltip = text; });
    });
}

} // namespace pilloscope::platform
