#include "pilloscope/platform/bridge.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

namespace pilloscope::platform {

Reply once(Reply reply) {
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [used, reply = std::move(reply)](CommandResult result) {
        if (!used->exchange(true)) {
            reply(std::move(result));
        }
    };
}

namespace {

std::string not_found(std::string_view cmd) {
    return fmt::format("command {} not found", cmd);
}

void run_built_in(const BridgeMessage& message, const Reply& reply, const PageSetup& setup,
                  const WindowActions& actions) {
    const std::string& cmd = message.cmd;
    if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
        // Events go to every page; the page keeps its own handlers, so there is nothing to
        // record here beyond the grant check that has already passed.
        reply(Json(nullptr));
    } else if (cmd == "plugin:app|name") {
        reply(Json(setup.app_name));
    } else if (cmd == "plugin:app|version") {
        reply(Json(setup.app_version));
    } else if (cmd == "plugin:window|close" && actions.close) {
        actions.close(message.window);
        reply(Json(nullptr));
    } else if (cmd == "plugin:window|start_dragging" && actions.start_dragging) {
        actions.start_dragging(message.window);
        reply(Json(nullptr));
    } else {
        reply(std::unexpected(not_found(cmd)));
    }
}

// Tells the observer of the call now and of its answer when it comes.
Reply observed(const BridgeMessage& message, const Reply& reply, const PageSetup& setup) {
    setup.observe("command", message.cmd, message.window, message.args);
    return [observe = setup.observe, name = message.cmd, window = message.window,
            reply](CommandResult result) {
        observe("answer", name, window, result ? *result : Json{{"error", result.error()}});
        reply(std::move(result));
    };
}

} // namespace

void route_bridge_message(BridgeMessage message, const Reply& reply, const PageSetup& setup,
                          const CommandHandler& handler, const WindowActions& actions) {
    if (!message.args.is_object()) {
        message.args = Json::object();
    }
    const Reply answer = setup.observe ? observed(message, reply, setup) : reply;
    if (message.cmd.starts_with("plugin:")) {
        if (!setup.may_call || !setup.may_call(message.cmd, message.window)) {
            answer(std::unexpected(
                fmt::format("{} not allowed on window {}", message.cmd, message.window)));
            return;
        }
        run_built_in(message, answer, setup, actions);
        return;
    }
    CommandCall call{message.cmd, std::move(message.args), message.window};
    if (!handler || !handler(call, answer)) {
        answer(std::unexpected(not_found(call.name)));
    }
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view json, std::string window) {
    // Too deep a value is dropped before it is built: an object copies its members' values
    // recursively when it grows, and a deep enough value would overflow the stack.
    constexpr int max_depth = 512;
    bool too_deep = false;
    const Json::parser_callback_t watch = [&too_deep](int depth, Json::parse_event_t event, Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= max_depth) {
            too_deep = true;
            return false;
        }
        return true;
    };
    Json value = Json::parse(json, watch, false);
    if (too_deep || !value.is_object()) {
        return std::nullopt;
    }
    auto cmd = value.find("cmd");
    if (cmd == value.end() || !cmd->is_string()) {
        return std::nullopt;
    }
    BridgeMessage message{cmd->get<std::string>(), Json::object(), std::move(window)};
    if (auto args = value.find("args"); args != value.end() && args->is_object()) {
        // Moved, not copied: a copy recurses once per nesting level of what the page sent.
        message.args = std::move(*args);
    }
    return message;
}

} // namespace pilloscope::platform
