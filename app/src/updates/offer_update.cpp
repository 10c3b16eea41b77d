#include "updates/offer_update.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "runtime.hpp"
#include "updates/handover.hpp"
#include "updates/updates.hpp"

namespace pilloscope {

namespace fs = std::filesystem;

namespace {

std::optional<PendingHandover> take_pending(HandoverSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return std::exchange(slot.pending, std::nullopt);
}

} // namespace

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

std::string failed_start_message(const updating::FoundUpdate& update, std::string_view how,
                                 const std::expected<void, std::string>& undone, bool after_up) {
    const std::string what =
        fmt::format("Pilloscope {} {}: {}", update.version,
                    after_up ? "ended soon after it started" : "did not start", how);
    if (undone) {
        return fmt::format("{}. Pilloscope {} stays installed and runs again.", what,
                           update.current_version);
    }
    return fmt::format("{}, and {}. Pilloscope {} runs from there until you quit it.", what,
                       undone.error(), update.current_version);
}

void install_update(const App& app, const updating::FoundUpdate& update) {
    auto installed = app.updates->facility.install(update);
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
        if (auto taken = take_pending(slot)) {
            // The shell still stands, so this copy goes on as it was.
            const auto undone = app.updates->facility.undo(std::move(taken->installed));
            app.updates->dialogs.notice(
                app, "The update didn't install",
                failed_start_message(update, "this copy could not hand over (" + down.error() + ")",
                                     undone),
                NoticeKind::error);
        }
    }
}

void hand_over(const App& app, const std::function<platform::InstanceHandles()>& pass_guard) {
    if (!app.updates) {
        return;
    }
    auto taken = take_pending(*app.updates->slot);
    if (!taken) {
        return;
    }
    const platform::InstanceHandles guard = pass_guard ? pass_guard() : platform::InstanceHandles{};
    const HandoverSteps& steps = app.updates->handover;
    const fs::path program = taken->installed.root / updating::installed_program;
    const auto watched = start_and_watch(program, own_arguments(), steps.limits, guard);
    if (watched) {
        steps.end(0);
        return;
    }
    // Where the previous version is once the exchange back has been tried.
    const fs::path previous_program = taken->installed.previous / updating::installed_program;
    const auto undone = app.updates->facility.undo(std::move(taken->installed));
    const std::string notice = failed_start_message(taken->update, describe(watched.error()),
                                                    undone, watched.error().after_up);
    const auto ran = steps.run_previous(undone ? program : previous_program, notice, guard);
    if (!ran) {
        std::fprintf(stderr, "%s\nThe previous version could not be started either: %s\n",
                     notice.c_str(), ran.error().c_str());
        steps.end(1);
    }
}

} // namespace pilloscope
