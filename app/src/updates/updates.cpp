#include "updates/updates.hpp"

#include <filesystem>

namespace pilloscope {

std::shared_ptr<Updates> system_updates(const AppContext& context, UpdateDialogs dialogs) {
    updating::FacilitySettings settings;
    settings.pubkey = context.definition.updater.pubkey;
    settings.current_version = context.product.version;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    settings.install_root =
        error ? std::expected<std::filesystem::path, std::string>(std::unexpected(error.message()))
              : updating::installed_root(program);
    const auto& endpoints = context.definition.updater.endpoints;
    return std::make_shared<Updates>(Updates{updating::UpdateFacility(std::move(settings)),
                                             endpoints.empty() ? std::string() : endpoints.front(),
                                             std::move(dialogs)});
}

} // namespace pilloscope
