#pragma once
// Handing config.json and the product page to the desktop's programs: what the settings page's
// "open the file" and the about page's "open the site" do.

#include <expected>
#include <string>
#include <string_view>

#include "app.hpp"

namespace pilloscope {

// The product's page on the maker's site.
inline constexpr std::string_view product_page = "https://pilloscope.dev/apps/pilloscope";

// Opens config.json in the desktop's text editor without checking that it exists; fails
// only when nothing could be started.
[[nodiscard]] std::expected<void, std::string> open_config(const App& app);

// Opens the product page in the default browser; fails only when nothing could be started.
[[nodiscard]] std::expected<void, std::string> open_site(const App& app);

} // namespace pilloscope
