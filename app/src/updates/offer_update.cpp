/*
 * Asks whether to install a found release and, on a yes, installs it on a thread of its own. The
 * update is held by a shared_ptr so that the answer and the install thread can both copy it.
 * install_update has the facility install with the handover's probation as its limit, parks the
 * result in the HandoverSlot under its mutex, and then asks the platform to take the shell down.
 * When the shell cannot be taken down, the install is taken back out of the slot, undone and its
 * leftovers removed, and the user is told why.
 */
#include "updates/offer_update.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <pilloscope/updater/install_tree.hpp>

#include "runtime.hpp"
#include "updates/handover.hpp"
#include "updates/updates.hpp"

namespace pilloscope {

namespace fs = std::filesystem;

namespace {

// Empties the slot under its lock, so only one caller ever receives the pending install; a second
// call gets nullopt.
std::optional<PendingHandover> take_pending(HandoverSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.pending, std::nullopt);
}

} // namespace

DialogSpec update_question(const updating::FoundUpdate& update) {
    // Any notes, even empty ones, add the blank line before them.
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
    auto installed =
        app.updates->facility.install(update, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  app.updates->handover.limits.probation));
    if (!installed) {
        app.updates->dialogs.notice(app, "The update didn't install", installed.error(),
                                    NoticeKind::error);
        return;
    }
    HandoverSlot& slot = *app.updates->slot;
    {
        std::lock_guard lock(slot.mutex);
        slot.pending.emplace(PendingHandover{std::move(*installed), update});
    }
    // The main thread goes on in hand_over once the loop has ended.
    if (auto down = app.platform.take_down(); !down) {
        // The install is undone here only if the slot still holds it; an empty slot means it was
        // already taken.
        if (auto taken = take_pending(slot)) {
            // The shell still stands, so this copy goes on as it was.
            const fs::path root = taken->installed.root;
            const auto undone = app.updates->facility.undo(std::move(taken->installed));
            updating::remove_update_leftovers(root);
            app.updates->dialogs.notice(
                app, "The update didn't install",
                failed_start_message(update, "this copy could not hand over (" + down.error() + ")",
                                     undone),
                NoticeKind::error);
        }
    }
}

} // namespace pilloscope
