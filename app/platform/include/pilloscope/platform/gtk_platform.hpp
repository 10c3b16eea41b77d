#pragma once
// The desktop backend: GTK 3 on X11, WebKitGTK 4.1 web views, an Ayatana AppIndicator tray.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "pilloscope/platform/platform.hpp"

namespace pilloscope::platform {

enum class Acceleration { never, on_demand, always };

struct GtkOptions {
    // A private folder of ours; the tray's icon files live in a fresh folder inside it.
    std::filesystem::path runtime_folder;
    // How web views composite. WebKitGTK 2.50 draws blurred shadows over a transparent page
    // correctly only with accelerated compositing, so that is the default, although on
    // software GL it costs far more CPU while anything animates; bench/ has the figures.
    Acceleration acceleration = Acceleration::always;
    // Runs when the connection to the X display is lost, on whichever thread finds it so,
    // after the icon files are gone and just before the program ends with status 1: removes
    // what else a quit would. Nothing: only the icon files go.
    std::function<void()> display_lost;
};

// Opens the display (X11 only, also under Wayland through XWayland) and sets up the web
// context. Must be called on the thread that will run the event loop. Fails with one line
// of text when there is no display.
[[nodiscard]] std::expected<std::unique_ptr<Platform>, std::string>
make_gtk_platform(GtkOptions options);

} // namespace pilloscope::platform
