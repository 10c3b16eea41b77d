// A message a page posts over the bridge, {cmd, args}, parsed and routed as the backend does:
// built-in operations against the grants, anything else to a command handler.

#include <pilloscope/platform/bridge.hpp>

#include <string>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    auto message =
        platform::parse_bridge_message(fuzz::expand_nesting(fuzz::as_text(data, size)), "main");
    // Inputs that do not parse as a bridge message are skipped; only parsed messages go on to
    // routing.
    if (!message) {
        return 0;
    }
    platform::PageSetup setup;
    setup.app_name = "Pilloscope";
    setup.app_version = "0.1.5";
    // Any command is allowed from the "main" window except "plugin:window|close", so routing meets
    // both a granted and a refused command.
    setup.may_call = [](std::string_view command, std::string_view window) {
        return window == "main" && command != "plugin:window|close";
    };
    platform::WindowActions actions;
    actions.close = [](std::string_view) {};
    actions.start_dragging = [](std::string_view) {};

    // The handler answers only "get_status", replying with the number of arguments. Returning
    // false for any other name means the handler did not take that call.
    const platform::CommandHandler handler = [](const platform::CommandCall& call,
                                                const platform::Reply& reply) {
        if (!call.args.is_object()) {
            fuzz::violated("a command got arguments that are not an object");
        }
        if (call.name != "get_status") {
            return false;
        }
        reply(platform::Json(call.args.size()));
        return true;
    };
    int replies = 0;
    platform::route_bridge_message(
        std::move(*message), [&replies](platform::CommandResult) { ++replies; }, setup, handler,
        actions);
    // Each routed message must be answered exactly once, whether it was a built-in operation, went
    // to the handler, or was refused. This holds even for unknown commands.
    if (replies != 1) {
        fuzz::violated("a bridge message was not answered exactly once");
    }
    return 0;
}
