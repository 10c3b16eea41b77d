#include "commands/dialog_commands.hpp"

#include <functional>
#include <string>

#include "dialogs/dialog_queue.hpp"
#include <pilloscope/platform/command_args.hpp>

namespace pilloscope {
namespace {

// Starts the body as a task; a task that cannot start answers with the reason.
void run_task(const App& app, std::string_view what, const platform::Reply& reply,
              std::function<void()> body) {
    if (auto started = app.runtime.spawn(what, std::move(body)); !started) {
        reply(std::unexpected(started.error()));
    }
}

} // namespace

void dialog_spec_command(const App& app, const platform::CommandCall& call,
                         const platform::Reply& reply) {
    platform::Json answer(nullptr);
    {
        auto& dialogs = app.states.dialogs;
        std::lock_guard lock(dialogs.mutex);
        if (auto it = dialogs.value.pending.find(call.window); it != dialogs.value.pending.end()) {
            answer = dialog_spec_json(it->second.spec);
        }
    }
    reply(std::move(answer));
}

void dialog_shown_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply) {
    auto height = platform::or_answer(platform::read_number(call, "height"), reply);
    if (!height) {
        return;
    }
    // Window steps belong to the main thread, where commands arrive; on a task that could not
    // start, the question would wait in a window never shown.
    (void)app.platform.set_inner_size(call.window, dialog_width, *height);
    (void)app.platform.center(call.window);
    (void)app.platform.show(call.window);
    (void)app.platform.focus(call.window);
    reply(platform::Json(nullptr));
}

void dialog_answer_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply) {
    auto ok = platform::or_answer(platform::read_bool(call, "ok"), reply);
    if (!ok) {
        return;
    }
    run_task(app, "dialog_answer", reply, [&app, window = call.window, value = *ok, reply] {
        // The answer runs before the window goes, so that it never sees a destroyed window
        // first.
        answer_dialog(app, window, value);
        (void)app.platform.close(window);
        reply(platform::Json(nullptr));
    });
}

} // namespace pilloscope
