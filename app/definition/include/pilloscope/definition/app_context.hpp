#pragma once
// Everything the shell starts from, built once at start from constant data of the program.

#include <memory>
#include <string>
#include <vector>

#include "pilloscope/definition/app_definition.hpp"
#include "pilloscope/definition/asset_table.hpp"
#include "pilloscope/definition/page_grants.hpp"
#include "pilloscope/definition/permission_catalogue.hpp"

namespace pilloscope {

struct AppContext {
    AppDefinition definition;
    std::shared_ptr<const AssetTable> assets;
    ProductInfo product;
    PageGrants grants;
    PermissionCatalogue catalogue;
    Icon default_window_icon; // 32 x 32 RGBA
    // Injected at document start into every page of ours, in this order: the bridge, which
    // defines window.__PILLOSCOPE__, then the updater script, which adds its operations.
    std::vector<std::string> page_scripts;
};

// Reads no file and cannot fail: every value is fixed when the program is built.
[[nodiscard]] AppContext build_app_context(AssetTable assets);

} // namespace pilloscope
