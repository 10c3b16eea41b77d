#include "menu_ids/menu_route.hpp"

#include <utility>

namespace pilloscope {
namespace {

// What an action's id is made of: the whole id of a fixed action, or the prefix, colon
// included, that an action with an argument puts before it. No prefix begins with another,
// and no fixed id with a prefix, so the order the router tries them in does not matter.
struct ActionId {
    std::string_view text;
    bool prefixed = false;
};

// No default: an action added to the enum without an id does not build. A number that is no
// action has none.
constexpr ActionId id_of(MenuAction action) {
    switch (action) {
    case MenuAction::hud:
        return {"hud"};
    case MenuAction::quit:
        return {"quit"};
    case MenuAction::about:
        return {"about"};
    case MenuAction::restore:
        return {"restore"};
    case MenuAction::settings:
        return {"settings"};
    case MenuAction::check_updates:
        return {"check_updates"};
    case MenuAction::arrange:
        return {"arrange:", true};
    case MenuAction::display:
        return {"display:", true};
    case MenuAction::focus:
        return {"loop:", true};
    case MenuAction::refresh:
        return {"refresh:", true};
    case MenuAction::dismiss:
        return {"dismiss:", true};
    }
    return {};
}

// The router counts the actions from zero up to the first number without an id; a number given
// to one would leave a gap that ends the count early.
constexpr bool numbered_without_gaps() {
    int count = 0;
    while (!id_of(static_cast<MenuAction>(count)).text.empty()) {
        ++count;
    }
    for (int number = count; number < count + 64; ++number) {
        if (!id_of(static_cast<MenuAction>(number)).text.empty()) {
            return false;
        }
    }
    return true;
}
static_assert(numbered_without_gaps());

} // namespace

std::optional<MenuRoute> route_menu(std::string_view id) {
    // Every action is tried, with no list of them that could miss one.
    for (int number = 0;; ++number) {
        const auto action = static_cast<MenuAction>(number);
        const ActionId made = id_of(action);
        if (made.text.empty()) {
            return std::nullopt;
        }
        if (made.prefixed ? id.starts_with(made.text) : id == made.text) {
            return MenuRoute{action, std::string(id.substr(made.text.size()))};
        }
    }
}

std::string menu_id(MenuAction action, std::string_view argument) {
    const ActionId made = id_of(action);
    return made.prefixed ? std::string(made.text) + std::string(argument) : std::string(made.text);
}

} // namespace pilloscope
