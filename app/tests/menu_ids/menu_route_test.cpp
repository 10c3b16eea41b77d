#include "menu_ids/menu_route.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

// Every routed row also checks the way back: the menus build their ids with menu_id, so an id
// they write is one the router reads as they meant it.
TEST(RouteMenu, FixedAndPrefixedIds) {
    struct Case {
        std::string id;
        std::optional<MenuRoute> route;
    };
    using A = MenuAction;
    const Case cases[] = {
        {"hud", MenuRoute{A::hud, ""}},
        {"quit", MenuRoute{A::quit, ""}},
        {"about", MenuRoute{A::about, ""}},
        {"restore", MenuRoute{A::restore, ""}},
        {"settings", MenuRoute{A::settings, ""}},
        {"check_updates", MenuRoute{A::check_updates, ""}},
        {"arrange:free", MenuRoute{A::arrange, "free"}},
        {"arrange:", MenuRoute{A::arrange, ""}},
        {"display:Display 2", MenuRoute{A::display, "Display 2"}},
        {"display:HDMI:1", MenuRoute{A::display, "HDMI:1"}},
        {"loop:/home/me/my_loop", MenuRoute{A::focus, "/home/me/my_loop"}},
        {"loop:", MenuRoute{A::focus, ""}},
        {"refresh:session:42", MenuRoute{A::refresh, "session:42"}},
        {"dismiss:/p/a b ", MenuRoute{A::dismiss, "/p/a b "}},
        {"dismiss: padded", MenuRoute{A::dismiss, " padded"}},
        // Whole and case-sensitive; ids of disabled items and submenus route nowhere.
        {"", std::nullopt},
        {"Hud", std::nullopt},
        {"quit ", std::nullopt},
        {"quitx", std::nullopt},
        {"arrange", std::nullopt},
        {"none", std::nullopt},
        {"info:/p/a", std::nullopt},
        {"sub:/p/a", std::nullopt},
        {"Loop:/p/a", std::nullopt},
        {"refresh", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(route_menu(c.id), c.route);
        if (c.route) {
            EXPECT_EQ(menu_id(c.route->action, c.route->argument), c.id);
        }
    }
}

} // namespace
} // namespace pilloscope
