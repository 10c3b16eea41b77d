#include "routes/menu_route.hpp"

#include <array>
#include <utility>

namespace pilloscope {
namespace {

constexpr auto fixed_ids = std::to_array<std::pair<std::string_view, MenuAction>>({
    {"hud", MenuAction::hud},
    {"quit", MenuAction::quit},
    {"about", MenuAction::about},
    {"restore", MenuAction::restore},
    {"settings", MenuAction::settings},
    {"check_updates", MenuAction::check_updates},
});

// Tested in this order; no prefix begins with another, and no fixed id with a prefix.
constexpr auto prefixes = std::to_array<std::pair<std::string_view, MenuAction>>({
    {"arrange:", MenuAction::arrange},
    {"display:", MenuAction::display},
    {"loop:", MenuAction::focus},
    {"refresh:", MenuAction::refresh},
    {"dismiss:", MenuAction::dismiss},
});

} // namespace

std::optional<MenuRoute> route_menu(std::string_view id) {
    for (auto [word, action] : fixed_ids) {
        if (id == word) {
            return MenuRoute{action, {}};
        }
    }
    for (auto [prefix, action] : prefixes) {
        if (id.starts_with(prefix)) {
            return MenuRoute{action, std::string(id.substr(prefix.size()))};
        }
    }
    return std::nullopt;
}

std::string menu_id(MenuAction action, std::string_view argument) {
    for (auto [word, fixed] : fixed_ids) {
        if (action == fixed) {
            return std::string(word);
        }
    }
    for (auto [prefix, prefixed] : prefixes) {
        if (action == prefixed) {
            return std::string(prefix) + std::string(argument);
        }
    }
    // Every action has a row; an empty id would route nowhere.
    return {};
}

} // namespace pilloscope
