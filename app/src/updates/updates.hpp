#pragma once
// What the update check and install need beyond the application handle: the update facility
// registered at start, the manifest endpoint, and the dialogs through which they ask and
// report.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pilloscope/updater/update_facility.hpp>

#include "app.hpp"
#include "app_definition.hpp"
#include "shared_state.hpp"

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

struct Updates {
    updating::UpdateFacility facility;
    std::string endpoint; // the release manifest's fixed address, without a query
    UpdateDialogs dialogs;
};

// The dialog queue's `ask` and `notice`.
[[nodiscard]] UpdateDialogs queue_dialogs();

// The facility of the running program: the definition's public key and endpoint, the system's
// trust store, and the program's own folder (or why it has none), from which it removes what
// earlier updates left beside it. The
// shipped program passes no `test_authority`; only its test build trusts the certificate
// authority of its local release server instead of the system's.
[[nodiscard]] std::shared_ptr<Updates>
system_updates(const AppContext& context, UpdateDialogs dialogs,
               std::optional<std::filesystem::path> test_authority = std::nullopt);

} // namespace pilloscope
