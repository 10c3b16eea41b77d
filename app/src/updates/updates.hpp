#pragma once
// What the update check and install need beyond the application handle: the update facility
// registered at start, the manifest endpoint, the dialogs through which they ask and report,
// and the handover's records that Updates holds (its steps, and the one pending after an
// install).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <pilloscope/definition/definition.hpp>
#include <pilloscope/updater/update_facility.hpp>

#include "app.hpp"
#include "shared_state.hpp"
#include "updates/new_version_watch.hpp"

namespace pilloscope {

// How the update code reaches the dialog queue: the program sets these to the queue's `ask`
// and `notice` (queue_dialogs), tests to recorders. Left empty, a question counts as answered
// no, as one whose window cannot be built does, and a notice is dropped.
struct UpdateDialogs {
    std::function<void(const App&, DialogSpec, DialogAnswer)> ask =
        [](const App&, DialogSpec, DialogAnswer answer) { answer(false); };
    std::function<void(const App&, std::string_view title, std::string_view message, NoticeKind)>
        notice = [](const App&, std::string_view, std::string_view, NoticeKind) {};
};

// What the install does around the new version's start: the program's own by default
// (end_process and run_in_place, in updates.cpp), recorders in tests.
struct HandoverSteps {
    WatchLimits limits;
    // Ends this copy: 0 once the new version has passed its probation, non-zero when nothing
    // could run.
    std::function<void(int status)> end = end_process;
    // Runs `program` in this copy's place, with its arguments, carrying `notice` and the
    // single-instance guard; returns only when it could not.
    std::function<std::expected<void, std::string>(const std::filesystem::path& program,
                                                   std::string_view notice,
                                                   const platform::InstanceHandles& guard)>
        run_previous = run_in_place;

    static void end_process(int status);
    static std::expected<void, std::string> run_in_place(const std::filesystem::path& program,
                                                         std::string_view notice,
                                                         const platform::InstanceHandles& guard);
};

// A new tree in place whose program starts once the shell is down.
struct PendingHandover {
    updating::InstalledUpdate installed;
    updating::FoundUpdate update;
};

struct HandoverSlot {
    std::mutex mutex;
    std::optional<PendingHandover> pending;
};

struct Updates {
    Updates(updating::UpdateFacility facility_, std::string endpoint_, UpdateDialogs dialogs_)
        : facility(std::move(facility_)), endpoint(std::move(endpoint_)),
          dialogs(std::move(dialogs_)) {}

    updating::UpdateFacility facility;
    std::string endpoint; // the release manifest's fixed address, without a query
    UpdateDialogs dialogs;
    // The program's own folder, beside which earlier updates leave their folders.
    std::optional<std::filesystem::path> program_folder;
    HandoverSteps handover;
    std::shared_ptr<HandoverSlot> slot = std::make_shared<HandoverSlot>();
};

// The dialog queue's `ask` and `notice`.
[[nodiscard]] UpdateDialogs queue_dialogs();

// The facility of the running program: the definition's public key and endpoint, the system's
// trust store, and the program's own folder (or why it has none). The shipped program passes
// no `test_authority`; only its test build trusts the certificate authority of its local
// release server instead of the system's.
[[nodiscard]] std::shared_ptr<Updates>
system_updates(const AppContext& context, UpdateDialogs dialogs,
               std::optional<std::filesystem::path> test_authority = std::nullopt);

} // namespace pilloscope
