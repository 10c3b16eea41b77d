#pragma once
// The application definition the shell starts from.
//
// Until the definition library lands these are local stand-ins with the same names and
// shapes; interim_definition.cpp defines them. Both go once the library links.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::map<std::string, std::string, std::less<>> files)
        : files_(std::move(files)) {}
    [[nodiscard]] std::optional<std::string> get(std::string_view path) const {
        auto it = files_.find(path);
        return it == files_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::string, std::string, std::less<>> files_;
};

struct WindowDefinition {
    std::string label;
    std::string url;
    std::string title;
    double width = 0;
    double height = 0;
    bool resizable = true;
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool shadow = true;
};

struct AppDefinition {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
};

struct ProductInfo {
    std::string name;
    std::string version;
};

struct PageGrants {};

struct AppContext {
    AppDefinition definition;
    std::shared_ptr<const AssetTable> assets;
    ProductInfo product;
    PageGrants grants;
    std::vector<std::string> page_scripts;
};

[[nodiscard]] AssetTable embedded_assets();
[[nodiscard]] AppContext build_app_context(AssetTable assets);
[[nodiscard]] bool page_may_call(const PageGrants& grants, std::string_view command_key,
                                 std::string_view window_label);

} // namespace pilloscope
