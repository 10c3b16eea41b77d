#pragma once
// The native side of the page bridge, the same for every backend: a page message is either a
// built-in operation ("plugin:<group>|<name>"), checked against the page grants by the calling
// window's label, or one of the program's own commands, which go to the command handler.

#include <functional>
#include <string>
#include <string_view>

#include "pilloscope/platform/types.hpp"

namespace pilloscope::platform {

struct BridgeMessage {
    std::string cmd;
    Json args; // anything but an object is replaced by {}
    std::string window;
};

// What the built-in operations do to the calling window; provided by the backend.
struct WindowActions {
    std::function<void(std::string_view window)> close;
    std::function<void(std::string_view window)> start_dragging;
};

// Wraps a reply function so that only its first call goes through.
[[nodiscard]] Reply once(Reply reply);

// Answers one message exactly once, through `reply`. Built-in operations that the grants
// refuse fail with "<cmd> not allowed on window <label>"; unknown built-ins and program
// commands the handler does not know fail with "command <cmd> not found".
void route_bridge_message(BridgeMessage message, const Reply& reply, const PageSetup& setup,
                          const CommandHandler& handler, const WindowActions& actions);

// Reads {cmd, args} as a page posts it; nothing when cmd is missing or not a text, or when the
// text is not JSON nested at most 512 levels deep.
[[nodiscard]] std::optional<BridgeMessage> parse_bridge_message(std::string_view json,
                                                                std::string window);

} // namespace pilloscope::platform
