#include "updates/program_up.hpp"

#include <pilloscope/updater/install_tree.hpp>

#include "runtime.hpp"
#include "updates/updates.hpp"

namespace pilloscope {
namespace {

// The copy that installed this one ends as soon as it has the byte; far longer than that.
constexpr std::chrono::seconds waiter_limit{10};

} // namespace

void program_up(const App& app, const std::shared_ptr<ReadySignal>& ready,
                std::optional<std::string> carried_notice) {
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
    if (carried_notice) {
        app.updates->dialogs.notice(app, "The update didn't install", *carried_notice,
                                    NoticeKind::error);
    }
}

} // namespace pilloscope
