/*
 * Assembles the one AppContext the shell starts from, out of build-time constants, generated data
 * and the asset table the caller passes in. build_app_context fills a fixed application definition
 * and product information, takes shared ownership of the assets, then builds the permission
 * catalogue and derives the page grants from it. The version text is checked while compiling,
 * which is why product_info can read its parse without a test.
 */
#include "pilloscope/definition/app_context.hpp"

#include "generated_data.hpp"

namespace pilloscope {
namespace {

// Set by the build from the project version and the update cache settings.
constexpr std::string_view version_text = PILLOSCOPE_VERSION;
constexpr std::string_view update_endpoint = PILLOSCOPE_UPDATE_ENDPOINT;
constexpr std::string_view update_pubkey = PILLOSCOPE_UPDATE_PUBKEY;

// Without this assertion the unchecked dereference in product_info could meet an empty optional at
// run time; with it a malformed project version stops the build instead.
static_assert(parse_semver(version_text).has_value(), "the project version is not a semver");

// Pages come only from our own scheme; inline scripts and styles are theirs, nothing
// else may run, load, frame them or be posted to.
constexpr std::string_view content_security_policy =
    "default-src 'self' app:; script-src 'self' app: 'unsafe-inline'; "
    "style-src 'self' app: 'unsafe-inline'; img-src 'self' app: data:; "
    "connect-src 'self' app:; object-src 'none'; base-uri 'none'; frame-ancestors 'self'";

// The heads-up window: 200 by 62 logical pixels, fixed size, borderless, transparent and
// shadowless, kept above other windows on every workspace and left out of the taskbar.
WindowDefinition main_window() {
    WindowDefinition window;
    window.label = "main";
    window.url = "index.html";
    window.title = "Pilloscope";
    window.width = 200;
    window.height = 62;
    window.resizable = false;
    window.transparent = true;
    window.decorations = false;
    window.always_on_top = true;
    window.visible_on_all_workspaces = true;
    window.skip_taskbar = true;
    window.shadow = false;
    return window;
}

AppDefinition app_definition() {
    AppDefinition definition;
    definition.product_name = "Pilloscope";
    definition.version = std::string(version_text);
    definition.identifier = std::string(application_identifier);
    definition.windows.push_back(main_window());
    definition.security.content_security_policy = std::string(content_security_policy);
    definition.security.freeze_prototype = false;
    definition.security.asset_protocol = AssetProtocol{false, {}};
    definition.security.isolation = false;
    definition.inject_page_scripts = true;
    definition.frontend_folder = "../src";
    definition.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                               "icons/icon.png"};
    // Exactly one endpoint, taken unchanged from the build setting.
    definition.updater.endpoints = {std::string(update_endpoint)};
    definition.updater.pubkey = std::string(update_pubkey);
    return definition;
}

ProductInfo product_info() {
    return ProductInfo{
        "Pilloscope", *parse_semver(version_text),
        "",           "Floating heads-up display for Claude Code loops",
        "pilloscope",
    };
}

} // namespace

AppContext build_app_context(AssetTable assets) {
    AppContext context;
    context.definition = app_definition();
    // The table is moved into shared read-only ownership, so holders of the context can share it
    // without copying its entries.
    context.assets = std::make_shared<const AssetTable>(std::move(assets));
    context.product = product_info();
    context.catalogue = build_permission_catalogue();
    // The grants are resolved from the catalogue stored on the line above, so this step must come
    // after it.
    context.grants = build_page_grants(context.catalogue);
    context.default_window_icon = Icon{32, 32, generated::default_window_icon_rgba()};
    context.page_scripts = {std::string(generated::bridge_script()),
                            std::string(generated::updater_script())};
    return context;
}

} // namespace pilloscope
