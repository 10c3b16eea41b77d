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

std::string failed_start_message(const updating::FoundUpdate& update, std::string_view reason,
                                 const std::expected<void, std::string>& undone) {
    if (undone) {
        return fmt::format("Pilloscope {} could not start ({}). Pilloscope {} stays installed and "
                           "keeps running.",
                           update.version, reason, update.current_version);
    }
    return fmt::format("Pilloscope {} could not start ({}), and {}. Pilloscope {} keeps running "
                       "until you quit it.",
                       update.version, reason, undone.error(), update.current_version);
}

void install_update(const App& app, const updating::FoundUpdate& update) {
    auto installed = app.updates->facility.install(update);
    if (!installed) {
        app.updates->dialogs.notice(app, "The update didn't install", installed.error(),
                                    NoticeKind::error);
        return;
    }
    // Returns only when the new program could not be started; this copy then goes on.
    auto restarted = app.platform.restart();
    if (restarted) {
        return;
    }
    const auto undone = app.updates->facility.undo(std::move(*installed));
    app.updates->dialogs.notice(app, "The update didn't install",
                                failed_start_message(update, restarted.error(), undone),
                                NoticeKind::error);
}

} // namespace pilloscope
