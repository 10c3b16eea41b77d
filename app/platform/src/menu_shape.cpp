#include "pilloscope/platform/menu_shape.hpp"

#include <algorithm>

namespace pilloscope::platform {
namespace {

bool same_shape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b);

bool same_shape(const MenuEntry& a, const MenuEntry& b) {
    // The standard item matters only for a standard entry; elsewhere it is an unused default.
    return a.kind == b.kind && a.id == b.id && a.accelerator == b.accelerator &&
           (a.kind != MenuKind::standard || a.standard == b.standard) &&
           a.icon.has_value() == b.icon.has_value() && same_shape(a.children, b.children);
}

bool same_shape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
    return std::ranges::equal(
        a, b, [](const MenuEntry& x, const MenuEntry& y) { return same_shape(x, y); });
}

} // namespace

bool same_shape(const Menu& a, const Menu& b) {
    return same_shape(a.entries, b.entries);
}

} // namespace pilloscope::platform
