#pragma once
// The build-time application definition: product identity, the heads-up window, the
// security and update settings, and the product information the shell reads.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pilloscope/definition/semver.hpp"

namespace pilloscope {

// The reverse-domain application identifier. The single-instance guard is keyed to it before
// anything else of the definition is built, so it is a constant of its own.
inline constexpr std::string_view application_identifier = "dev.pilloscope.pilloscope";

// A window the shell creates at start. Sizes are logical pixels.
struct WindowDefinition {
    std::string label;
    std::string url; // a page of the asset table, relative to the root ("index.html")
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

struct AssetProtocol {
    bool enabled = false; // whether pages may read local files through the shell
    std::vector<std::string> allowed_paths;
};

struct SecuritySettings {
    // Sent by the shell as the Content-Security-Policy header of every page it serves.
    std::string content_security_policy;
    bool freeze_prototype = false;
    AssetProtocol asset_protocol;
    // Whether page calls go through an isolating frame; ours reach the shell directly.
    bool isolation = false;
};

// The update facility's settings, in this order.
struct UpdaterSettings {
    std::vector<std::string> endpoints; // the release manifest's HTTPS address
    std::string pubkey;                 // base64 of the two-line minisign public key text
};

struct AppDefinition {
    std::string product_name;
    std::string version;
    std::string identifier; // reverse-domain; the single-instance socket is named after it
    std::vector<WindowDefinition> windows;
    SecuritySettings security;
    bool inject_page_scripts = true;
    std::string frontend_folder; // relative to the program's folder; its files are the assets
    std::vector<std::string> bundle_icons;
    UpdaterSettings updater;
};

struct ProductInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string program_name;
};

// Straight (not premultiplied) RGBA pixels, 8 bits a channel, rows top to bottom. The
// pixels are constant data of the program.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

} // namespace pilloscope
