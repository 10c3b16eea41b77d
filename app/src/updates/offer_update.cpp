#include "updates/offer_update.hpp"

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
    // The callback is copyable for the dialog queue; the update moves into it once.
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
    app.platform.restart();
}

} // namespace pilloscope
