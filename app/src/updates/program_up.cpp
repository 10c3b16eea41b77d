#include "updates/program_up.hpp"

#include <thread>

#include <pilloscope/updater/install_tree.hpp>
#include <pilloscope/updater/update_record.hpp>

#include "runtime.hpp"
#include "updates/updates.hpp"

namespace pilloscope {
namespace {

// The copy that installed this one ends after its probation; far longer than that. Its lock
// keeps the previous folder safe from an early removal all the same.
constexpr std::chrono::seconds waiter_limit = new_version_probation + std::chrono::seconds(30);
// How often an unwatched copy tries for the unpack folder's lock, which a launch holds for a
// moment while it reads the record.
constexpr std::chrono::milliseconds lock_retry{100};

// When the copy that watched this one ended before the probation was over (killed, or before
// this one was up), this copy keeps the way back itself: it holds the unpack folder's lock,
// so that starts know it lives, until the recorded probation is over, and only then removes
// the record. Should it die first, the next start finds the record and takes the update back.
// Whether the record is gone, so that the previous tree may go too.
bool finish_probation_unwatched(const std::filesystem::path& root) {
    auto record = updating::read_record(root);
    if (!record) {
        return true;
    }
    UniqueFd lock;
    while (!(lock = updating::lock_unpack_folder(record->unpack))) {
        std::error_code error;
        if (!std::filesystem::is_directory(record->unpack, error)) {
            return true;
        }
        std::this_thread::sleep_for(lock_retry);
        auto again = updating::read_record(root);
        if (!again) {
            return true;
        }
        record = std::move(again);
    }
    if (record->stage == updating::UpdateRecord::Stage::quit) {
        // This copy is ending on purpose; the next start takes the probation up.
        return false;
    }
    if (record->stage != updating::UpdateRecord::Stage::up || !record->probation_ends) {
        record->stage = updating::UpdateRecord::Stage::up;
        record->probation_ends = std::chrono::system_clock::now() + record->probation;
        (void)updating::write_record(root, *record);
    }
    std::this_thread::sleep_until(*record->probation_ends);
    updating::remove_record(root);
    return true;
}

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
        // The copy that waits asks for signs of life through the probation; the event loop
        // answers them, so that a hung program is told from a busy one.
        spawn_or_die(app.runtime, "update_answers", [ready, &app] {
            ready->answer_questions(
                [&app](std::function<void()> task) { return app.platform.post(std::move(task)); });
        });
    }
    if (!app.updates) {
        return;
    }
    if (const auto& folder = app.updates->program_folder) {
        spawn_or_die(app.runtime, "update_leftovers", [ready, root = *folder] {
            // Its lock on the previous folder goes with it.
            if (ready) {
                ready->wait_for_waiter(waiter_limit);
                // The record outlives the watch when its copy ended early.
                if (!finish_probation_unwatched(root)) {
                    return;
                }
            }
            updating::remove_update_leftovers(root);
        });
    }
}

} // namespace pilloscope
