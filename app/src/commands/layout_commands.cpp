/*
 * Passes the pages' layout commands to the layout module: reading answers the calling window's
 * layout as JSON, and saving writes the given value, reports the outcome as a save of the pills'
 * places, then answers with it.
 */
#include "commands/layout_commands.hpp"

#include <pilloscope/platform/command_args.hpp>

#include "dialogs/save_failures.hpp"
#include "layout/layout.hpp"

namespace pilloscope {

void get_layout_command(const App& app, const platform::CommandCall& call,
                        const platform::Reply& reply) {
    reply(platform::Json(get_layout(app, call.window)));
}

void save_layout_command(const App& app, const platform::CommandCall& call,
                         const platform::Reply& reply) {
    auto layout = platform::or_answer(platform::read_value(call, "layout"), reply);
    if (!layout) {
        return;
    }
    // The report comes before the answer, so a failure's notice is queued whatever the page does
    // next.
    auto saved = save_layout(app, *layout);
    report_save(app, pill_places, layout_path(), saved);
    platform::answer(reply, saved);
}

} // namespace pilloscope
