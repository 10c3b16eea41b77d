// Commands from pages, through the same bridge routing as the desktop, and events to pages.

#include <future>

#include "fake_backend.hpp"
#include "pilloscope/platform/bridge.hpp"

namespace pilloscope::platform {

std::vector<FakeEvent> FakePlatform::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

CommandResult FakePlatform::invoke(const std::string& label, const std::string& cmd, Json args) {
    // The promise is shared so the queued task and the caller can both reach it. Wrapping the
    // reply in once() ignores every answer after the first, since a second set_value on a promise
    // would throw.
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto result = answer->get_future();
    Reply reply = once([answer](CommandResult r) { answer->set_value(std::move(r)); });
    // The setup and the handler are copied under the lock and routing runs outside it, because the
    // handler and the window actions re-enter the fake.
    bool queued = post([this, label, cmd, args = std::move(args), reply] {
        PageSetup setup;
        CommandHandler handler;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(fmt::format("invoke {} {}", label, cmd));
            setup = page_setup_;
            handler = command_handler_;
        }
        // Dragging is only logged through enter; a failure set for "start_dragging" is ignored.
        WindowActions actions{[this](std::string_view window) { (void)close(window); },
                              [this](std::string_view window) {
                                  (void)enter("start_dragging",
                                              fmt::format("start_dragging {}", window));
                              }};
        route_bridge_message({cmd, args, label}, reply, setup, handler, actions);
    });
    if (!queued) {
        return std::unexpected(loop_gone());
    }
    // An answer later than main_wait_limit() is reported through main_thread_stuck.
    if (result.wait_for(*main_wait_limit()) != std::future_status::ready) {
        main_thread_stuck(fmt::format("invoke {}", cmd));
    }
    return result.get();
}

// The payload is kept as raw JSON text and reaches no page; tests read it back through events().
Status FakePlatform::emit(std::string_view event, std::string payload_json) {
    return main_op<Status>("emit", fmt::format("emit {}", event), [&]() -> Status {
        events_.push_back({std::string(event), std::move(payload_json)});
        return {};
    });
}

} // namespace pilloscope::platform
