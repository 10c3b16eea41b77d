/*
 * Supplies the program's default handover steps, dialog hooks and update facility. end_process
 * ends without teardown, and run_in_place execs the previous version with this process's own
 * arguments. queue_dialogs routes questions and notices to the dialog queue. system_updates builds
 * Updates from the definition's key, its first endpoint, and the installed root found through
 * /proc/self/exe.
 */
#include "updates/updates.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "dialogs/dialog_queue.hpp"
#include "runtime.hpp"
#include "updates/run_in_place.hpp"

namespace pilloscope {

namespace fs = std::filesystem;

void HandoverSteps::end_process(int status) {
    end_without_teardown(status);
}

std::expected<void, std::string>
HandoverSteps::run_in_place(const fs::path& program, std::string_view notice,
                            const platform::InstanceHandles& guard) {
    // exec_with_notice returns only after a failed exec, so its text is always the unexpected
    // value.
    return std::unexpected(exec_with_notice(program, own_arguments(), notice, guard));
}

UpdateDialogs queue_dialogs() {
    UpdateDialogs dialogs;
    dialogs.ask = [](const App& app, DialogSpec spec, DialogAnswer answer) {
        ask(app, std::move(spec), std::move(answer));
    };
    dialogs.notice = [](const App& app, std::string_view title, std::string_view message,
                        NoticeKind kind) {
        notice(app, std::string(title), std::string(message), kind);
    };
    return dialogs;
}

std::shared_ptr<Updates> system_updates(const AppContext& context, UpdateDialogs dialogs,
                                        std::optional<fs::path> test_authority) {
    updating::FacilitySettings settings;
    settings.pubkey = context.definition.updater.pubkey;
    settings.current_version = context.product.version;
    settings.ca_file = std::move(test_authority);
    std::error_code error;
    // An unreadable link leaves install_root holding the error's message and program_folder empty.
    const auto program = fs::read_symlink("/proc/self/exe", error);
    settings.install_root =
        error ? std::expected<fs::path, std::string>(std::unexpected(error.message()))
              : updating::installed_root(program);
    std::optional<fs::path> folder;
    if (settings.install_root) {
        folder = *settings.install_root;
    }
    const auto& endpoints = context.definition.updater.endpoints;
    auto updates = std::make_shared<Updates>(updating::UpdateFacility(std::move(settings)),
                                             endpoints.empty() ? std::string() : endpoints.front(),
                                             std::move(dialogs));
    updates->program_folder = std::move(folder);
    return updates;
}

} // namespace pilloscope
