#pragma once
// Plain records that cross the platform interface. They hold no toolkit handle, so any
// thread may build them; the backend turns them into widgets on the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pilloscope::platform {

using Json = nlohmann::ordered_json;

// Pixels: physical ones of the desktop, or logical ones of a page where an operation says so.
struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Position&) const = default;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Position position;
    Size size;
    bool operator==(const Rect&) const = default;
};

struct Display {
    std::optional<std::string> name;
    Position position;
    Size size;
    double scale_factor = 1.0;
    Rect work_area;
    bool operator==(const Display&) const = default;
};

// Straight-alpha RGBA, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Image&) const = default;
};

struct WindowOptions {
    std::string label;
    std::string page; // path in the asset table without the leading "/", e.g. "index.html"
    std::string title;
    double width = 800;  // logical pixels
    double height = 600; // logical pixels
    bool resizable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool visible = true;
    bool focused = true;
    bool centered = false;
    // The title bar shows no title text and lies flat on the page's own ground; the title
    // still names the window in the desktop's window lists. Such a window's width and height
    // are its page's size, without the title bar.
    bool title_hidden = false;
};

enum class MenuKind { item, check, separator, submenu, standard };
enum class StandardItem { services, hide, hide_others, show_all, quit, close_window };

struct MenuEntry {
    MenuKind kind = MenuKind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator; // e.g. "CmdOrCtrl+,"; empty for none
    std::optional<Image> icon;
    StandardItem standard = StandardItem::quit;
    std::vector<MenuEntry> children;
    bool operator==(const MenuEntry&) const = default;
};

struct Menu {
    std::vector<MenuEntry> entries;
    bool operator==(const Menu&) const = default;
};

// Whether a menu item can be chosen; a disabled one only shows its text.
enum class ItemState { enabled, disabled };

[[nodiscard]] MenuEntry menu_item(std::string id, std::string text,
                                  ItemState state = ItemState::enabled);
[[nodiscard]] MenuEntry menu_check(std::string id, std::string text, bool checked);
[[nodiscard]] MenuEntry menu_separator();
[[nodiscard]] MenuEntry menu_standard(StandardItem item);
[[nodiscard]] MenuEntry menu_submenu(std::string id, std::string text,
                                     std::vector<MenuEntry> children);

struct TrayOptions {
    std::string id;
    Image icon;
    std::string tooltip;
    Menu menu;
};

// One call of a page to the program's own commands.
struct CommandCall {
    std::string name;
    Json args; // always an object; a page that sends anything else gets {}
    std::string window;
};

using CommandResult = std::expected<Json, std::string>;

// Answers one page call. May be called from any thread; only the first call counts.
using Reply = std::function<void(CommandResult)>;

// The program's command handler: returns false when the name is not one of its commands,
// and then must not have used the reply.
using CommandHandler = std::function<bool(const CommandCall&, const Reply&)>;

using MenuHandler = std::function<void(const std::string& id)>;

// Whether a page in the window with the given label may use a built-in operation.
using GrantCheck = std::function<bool(std::string_view command, std::string_view window)>;

// Told of a page call: kind "command" with its arguments, then kind "answer" with the value it
// was answered with, or {"error": text}. The program's events come as kind "event".
using PageObserver = std::function<void(std::string_view kind, std::string_view name,
                                        std::string_view window, const Json& data)>;

// Looks a page file up by its absolute path ("/index.html"); nothing when it is missing.
using AssetLookup = std::function<std::optional<std::string>(std::string_view path)>;

struct PageSetup {
    AssetLookup assets;
    std::vector<std::string> scripts; // injected at document start into our own pages only
    // Sent as the Content-Security-Policy header of every page served; empty sends none.
    std::string content_security_policy;
    GrantCheck may_call;
    std::string app_name;
    std::string app_version;
    // Sees every call a page makes, built-in or the program's own, and its answer; only the
    // whole-program tests' log sets one.
    PageObserver observe;
};

} // namespace pilloscope::platform
