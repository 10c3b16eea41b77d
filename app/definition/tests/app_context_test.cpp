/*
 * Checks the AppContext that build_app_context assembles from the embedded asset table: the
 * product definition and its single window, the product info with its parsed version, the updater
 * endpoint and minisign key, the content-security settings, the default window icon, the page
 * scripts and the asset table it keeps. Each test reads one part of a context the fixture builds,
 * and several compare that part with the source files the build embedded, so a change to either
 * shows up here.
 */
#include "pilloscope/definition/app_context.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <gtest/gtest.h>
#include <sodium.h>

#include <pilloscope/test_support/file_contents.hpp>

#include "png_rgba.hpp"

namespace pilloscope {
namespace {

using test_support::read_file;

// Decodes original-alphabet base64 with libsodium into a buffer as long as the text, which the
// decoded bytes never exceed, then trims it to the length actually written; text libsodium rejects
// gives nullopt.
std::optional<std::string> base64_decode(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

class AppContextTest : public ::testing::Test {
protected:
    // Built anew for each test, so no test sees another's changes to the context.
    AppContext context = build_app_context(embedded_assets());
};

TEST_F(AppContextTest, DefinesTheProductAndItsOneWindow) {
    const auto& definition = context.definition;
    EXPECT_EQ(definition.product_name, "Pilloscope");
    EXPECT_EQ(definition.version, PILLOSCOPE_VERSION);
    EXPECT_EQ(definition.identifier, "dev.pilloscope.pilloscope");
    EXPECT_TRUE(definition.inject_page_scripts);
    EXPECT_EQ(definition.frontend_folder, "../src");
    EXPECT_EQ(definition.bundle_icons.front(), "icons/32x32.png");

    ASSERT_EQ(definition.windows.size(), 1u);
    const auto& main = definition.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Pilloscope");
    EXPECT_EQ(main.width, 200.0);
    EXPECT_EQ(main.height, 62.0);
    EXPECT_FALSE(main.resizable);
    EXPECT_TRUE(main.transparent);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.always_on_top);
    EXPECT_TRUE(main.visible_on_all_workspaces);
    EXPECT_TRUE(main.skip_taskbar);
    EXPECT_FALSE(main.shadow);
}

TEST_F(AppContextTest, ProductInfoCarriesTheParsedVersion) {
    const auto& product = context.product;
    EXPECT_EQ(product.name, "Pilloscope");
    EXPECT_EQ(to_string(product.version), context.definition.version);
    EXPECT_TRUE(product.version.pre_release.empty());
    EXPECT_TRUE(product.version.build.empty());
    EXPECT_EQ(product.authors, "");
    EXPECT_EQ(product.description, "Floating heads-up display for Claude Code loops");
    EXPECT_EQ(product.description.size(), 47u);
    EXPECT_EQ(product.program_name, "pilloscope");
}

TEST_F(AppContextTest, UpdaterSettingsNameAnHttpsManifestAndAMinisignKey) {
    const auto& updater = context.definition.updater;
    ASSERT_EQ(updater.endpoints.size(), 1u);
    EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(updater.endpoints[0].ends_with("/apps/pilloscope/latest.json"));

    // The 152 base64 characters decode to a two-line minisign key file: a comment line, then the
    // key line, whose one optional final newline is trimmed so the key line may hold no other
    // newline.
    ASSERT_EQ(updater.pubkey.size(), 152u);
    const auto key_file = base64_decode(updater.pubkey);
    ASSERT_TRUE(key_file.has_value());
    const auto newline = key_file->find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string comment = key_file->substr(0, newline);
    std::string key_line = key_file->substr(newline + 1);
    if (key_line.ends_with('\n')) {
        key_line.pop_back();
    }
    EXPECT_EQ(key_line.find('\n'), std::string::npos);

    // The key line is "Ed", the 8-byte key id (little-endian) and the 32-byte Ed25519 key;
    // the comment names the same id in upper-case hex.
    const auto key = base64_decode(key_line);
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 42u);
    EXPECT_EQ(key->substr(0, 2), "Ed");
    std::uint64_t id = 0;
    // Reads bytes 9 down to 2, so byte 9 ends up most significant: id bytes 01 00 00 00 00 00 00
    // 00 give id 1, printed as 0000000000000001.
    for (int i = 9; i >= 2; --i) {
        id = (id << 8) | static_cast<unsigned char>((*key)[static_cast<std::size_t>(i)]);
    }
    char id_hex[17];
    // Sixteen upper-case hex digits with leading zeros, plus the terminator, fill the 17-byte
    // buffer.
    std::snprintf(id_hex, sizeof id_hex, "%016llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(comment, std::string("untrusted comment: minisign public key ") + id_hex);
}

TEST_F(AppContextTest, SecurityKeepsPagesToTheirOwnScheme) {
    const auto& security = context.definition.security;
    EXPECT_FALSE(security.asset_protocol.enabled);
    EXPECT_TRUE(security.asset_protocol.allowed_paths.empty());
    EXPECT_FALSE(security.isolation);
    EXPECT_FALSE(security.freeze_prototype);

    const auto& policy = security.content_security_policy;
    // Each directive only has to appear somewhere in the policy text; this plain substring search
    // checks neither their order nor the spacing between them.
    for (const char* directive : {"default-src 'self' app:;", "object-src 'none'",
                                  "base-uri 'none'", "frame-ancestors 'self'"}) {
        EXPECT_NE(policy.find(directive), std::string::npos) << directive;
    }
    // No source outside our scheme, and no evaluation of strings as code.
    for (const char* loose : {"http:", "https:", "*", "'unsafe-eval'", "blob:", "file:"}) {
        // Because "*" is searched as a bare substring, the policy may not hold an asterisk
        // anywhere.
        EXPECT_EQ(policy.find(loose), std::string::npos) << loose;
    }
}

TEST_F(AppContextTest, DefaultWindowIconIsTheSmallestAppIcon) {
    const auto& icon = context.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 by 32 pixels at four bytes each gives 4096, and those bytes must equal the pixels decoded
    // from the icon file.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    const auto png = embed::read_png_rgba(PILLOSCOPE_ICON_FILE);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(),
                           reinterpret_cast<const std::uint8_t*>(png->pixels.data())));
}

TEST_F(AppContextTest, PageScriptsAreTheBridgeThenTheUpdater) {
    // The bridge must come first; the order of the scripts is checked, not only which scripts are
    // present.
    ASSERT_EQ(context.page_scripts.size(), 2u);
    EXPECT_EQ(context.page_scripts[0], read_file(PILLOSCOPE_BRIDGE_FILE));
    EXPECT_EQ(context.page_scripts[1], read_file(PILLOSCOPE_UPDATER_FILE));
    EXPECT_NE(context.page_scripts[0].find("__PILLOSCOPE__"), std::string::npos);
}

TEST_F(AppContextTest, KeepsTheAssetTableItWasGiven) {
    // The context holds its asset table through a pointer-like handle; matching its paths and one
    // page's bytes against a fresh embedded_assets() shows it has the same contents.
    ASSERT_NE(context.assets, nullptr);
    EXPECT_EQ(context.assets->paths(), embedded_assets().paths());
    EXPECT_EQ(context.assets->get("/about.html"), embedded_assets().get("/about.html"));
    EXPECT_FALSE(context.grants.allowed_commands.empty());
    EXPECT_FALSE(context.catalogue.empty());
}

} // namespace
} // namespace pilloscope
