/*
 * Command bodies that read their arguments, call an operation defined elsewhere and turn its
 * outcome into the reply. A read that fails returns early, with no further answer given here.
 * refresh_loop_command alone runs its operation on a spawned task and answers from that task.
 */
#include "commands/command_bodies.hpp"

#include <fmt/format.h>

#include "hud/click_through.hpp"
#include "open/config_and_site.hpp"
#include "pills/focus_project.hpp"
#include "pills/pill_operations.hpp"
#include "refresh/refresh.hpp"
#include <pilloscope/platform/command_args.hpp>

namespace pilloscope {

void get_status_command(const App& app, const platform::CommandCall&,
                        const platform::Reply& reply) {
    // A page that asks has just loaded and holds none of the lists sent before.
    forget_sent_list(app);
    // The list is read fresh from the configuration on each call and never fails, so the reply
    // always carries a list.
    reply(app.core.list_json(app.core.read_all(app.core.load_config())));
}

void set_hits_command(const App& app, const platform::CommandCall& call,
                      const platform::Reply& reply) {
    // An empty result ends the command here without another reply.
    auto rects = platform::or_answer(read_rects(call, "rects"), reply);
    if (!rects) {
        return;
    }
    set_hits(app.states.hits, std::move(*rects));
    // Reshapes the HUD after the hits change, so that the new rectangles take effect before the
    // success answer.
    shape_hud(app);
    reply(platform::Json(nullptr));
}

void dismiss_loop_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply) {
    auto id = platform::or_answer(platform::read_string(call, "id"), reply);
    if (!id) {
        return;
    }
    platform::answer(reply, dismiss_loop(app, *id));
}

void focus_project_command(const App& app, const platform::CommandCall& call,
                           const platform::Reply& reply) {
    auto id = platform::or_answer(platform::read_string(call, "id"), reply);
    if (!id) {
        return;
    }
    platform::answer(reply, focus_project(app, *id));
}

void open_config_command(const App& app, const platform::CommandCall&,
                         const platform::Reply& reply) {
    platform::answer(reply, open_config(app));
}

void open_site_command(const App& app, const platform::CommandCall&, const platform::Reply& reply) {
    platform::answer(reply, open_site(app));
}

void refresh_loop_command(const App& app, const platform::CommandCall& call,
                          const platform::Reply& reply) {
    auto id = platform::or_answer(platform::read_string(call, "id"), reply);
    if (!id) {
        return;
    }
    // The application handle lives as long as the process, so the task may hold it.
    auto started = app.runtime.spawn("refresh_loop", [&app, id = std::move(*id), reply] {
        platform::answer(reply, refresh_loop(app, id));
    });
    // The reply is used here only when spawning failed; otherwise the task answers.
    if (!started) {
        reply(std::unexpected(fmt::format("the refresh could not start: {}", started.error())));
    }
}

} // namespace pilloscope
