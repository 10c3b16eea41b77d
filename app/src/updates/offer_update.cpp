#include "updates/offer_update.hpp"

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "runtime.hpp"
#include "updates/updates.hpp"

namespace pilloscope {

DialogSpec update_question(const updating::FoundUpdate& update) {
    const std::string notes = update.notes ? "\n\n" + *update.notes : std::string();
    return DialogSpec{
        "Update available",
        fmt::format("Pilloscope {} is available. You have {}.{}", update.version,
                    update.current_version, notes),
        "Install and Restart",
        "Later",
        false,
    };
}

void offer_update(const App& app, updating::FoundUpdate update) {
    auto spec = update_question(update);
    // The install thread's body must be copyable, so the update is shared between the answer
    // and that thread rather than moved twice.
    auto held = std::make_shared<updating::FoundUpdate>(std::move(update));
    app.updates->dialogs.ask(app, std::move(spec), [&app, held](bool yes) {
        if (!yes) {
            return;
        }
        spawn_or_die(app.runtime, "update_install", [&app, held] { install_update(app, *held); });
    });
}

void install_update(const App& app, const updating::FoundUpdate& update) {
    if (auto installed = app.updates->facility.install(update); !installed) {
        app.updates->dialogs.notice(app, "The update didn't install", installed.error(), true);
        return;
    }
    // The new tree is in place, so the next start runs it; until then this copy goes on. No
    // dialog: the update did install, and the user could only be told to start it again.
    if (auto restarted = app.platform.restart(); !restarted) {
        const std::string line = fmt::format(
            "Pilloscope {} is installed but did not start ({}); Pilloscope {} keeps running",
            update.version, restarted.error(), update.current_version);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

} // namespace pilloscope
