#include "updates/program_up.hpp"

#include <pilloscope/updater/install_tree.hpp>

#include "runtime.hpp"
#include "updates/updates.hpp"

namespace pilloscope {
namespace {

// The copy that installed this one ends after its probation; far longer than that. Its lock
// keeps the previous folder safe from an early removal all the same.
constexpr std::chrono::seconds waiter_limit = new_version_probation + std::chrono::seconds(30);

} // namespace

void program_started(const App& app, std::optional<std::string> carried_notice) {
    if (app.updates && carried_notice) {
        app.updates->dialogs.notice(app, "The update didn't install", *carried_notice,
                                    NoticeKind::error);
    }
}

void program_up(const App& app, const std::shared_ptr<ReadySignal>& ready) {
    if (ready) {
        ready->send();
    }
    if (!app.updates) {
        return;
    }
    if (const auto& folder = app.updates->program_folder) {
        spawn_or_die(app.runtime, "update_leftovers", [ready, root = *folder] {
            // Its lock on the previous folder goes with it.
            if (ready) {
                ready->wait_for_waiter(waiter_limit);
            }
            updating::remove_update_leftovers(root);
        });
    }
}

} // namespace pilloscope
