#include "updates/updates.hpp"

#include <filesystem>

#include "dialogs/dialog_queue.hpp"

namespace pilloscope {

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
                                        std::optional<std::filesystem::path> test_authority) {
    updating::FacilitySettings settings;
    settings.pubkey = context.definition.updater.pubkey;
    settings.current_version = context.product.version;
    settings.ca_file = std::move(test_authority);
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    settings.install_root =
        error ? std::expected<std::filesystem::path, std::string>(std::unexpected(error.message()))
              : updating::installed_root(program);
    if (settings.install_root) {
        // This program has started, so the previous folder of the update that started it is no
        // longer needed, nor are unpack folders of attempts that ended early.
        updating::remove_update_leftovers(*settings.install_root);
    }
    const auto& endpoints = context.definition.updater.endpoints;
    return std::make_shared<Updates>(Updates{updating::UpdateFacility(std::move(settings)),
                                             endpoints.empty() ? std::string() : endpoints.front(),
                                             std::move(dialogs)});
}

} // namespace pilloscope
