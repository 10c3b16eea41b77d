/*
 * Bodies of the dialog page's commands, each keyed by the calling window's label. dialog_spec
 * looks that label up in the shared pending-dialog map under its mutex. dialog_shown and
 * dialog_answer check their one argument and answer an argument error when it is missing or
 * mistyped. Otherwise they run their window steps on a task started through run_task, which
 * replies itself only when the task cannot start.
 */
#include "dialog_commands.hpp"

#include <functional>
#include <string>

#include "commands/command_args.hpp"
#include "dialog_queue.hpp"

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
    // Null stays the reply when the window has no pending question, for example after it was
    // answered.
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
    auto height = call.args.find("height");
    if (height == call.args.end() || !height->is_number()) {
        reply(std::unexpected(argument_error(call.name, "height")));
        return;
    }
    // Window and height are copied into the task, which may run after the call is gone. Once it
    // starts, the task, not this body, sends the reply.
    run_task(app, "dialog_shown", reply,
             [&app, window = call.window, value = height->get<double>(), reply] {
                 (void)app.platform.set_inner_size(window, dialog_width, value);
                 (void)app.platform.center(window);
                 (void)app.platform.show(window);
                 (void)app.platform.focus(window);
                 reply(platform::Json(nullptr));
             });
}

void dialog_answer_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply) {
    auto ok = call.args.find("ok");
    if (ok == call.args.end() || !ok->is_boolean()) {
        reply(std::unexpected(argument_error(call.name, "ok")));
        return;
    }
    // The reply is captured by value so the task can answer once it has closed the window.
    run_task(app, "dialog_answer", reply,
             [&app, window = call.window, value = ok->get<bool>(), reply] {
                 // The answer runs before the window goes, so that it never sees a destroyed window
                 // first.
                 answer_dialog(app, window, value);
                 (void)app.platform.close(window);
                 reply(platform::Json(nullptr));
             });
}

} // namespace pilloscope
