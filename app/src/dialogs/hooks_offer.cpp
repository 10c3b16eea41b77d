#include "dialogs/hooks_offer.hpp"

#include <fstream>

#include <fmt/format.h>

#include "dialogs/dialog_queue.hpp"
#include "refresh/refresh.hpp"

namespace pilloscope {
namespace {

constexpr const char* offer_message =
    "Pilloscope can show when a Claude Code session is waiting on you, such as at a permission "
    "prompt. For that it adds {} small hooks to ~/.claude/settings.json, each writing a tiny file "
    "to ~/.pilloscope/hooks. Nothing else in the file changes, and a copy of it as it is now is "
    "kept beside it.\n\nSessions started from now on pick them up. You can turn this off any "
    "time in Pilloscope's settings.";

void install_hooks(const App& app) {
    if (auto installed = app.core.set_hooks(true); !installed) {
        notice(app, "The hooks didn't install", installed.error(), NoticeKind::error);
    }
    refresh_tray(app);
}

} // namespace

std::filesystem::path hooks_offer_marker(const App& app) {
    return app.core.config_path().replace_filename("hooks-offered");
}

DialogSpec hooks_offer_spec() {
    return DialogSpec{"Show when sessions need you?", fmt::format(offer_message, hook_count),
                      "Install Hooks", "Not Now", false};
}

void offer_hooks_once(const App& app) {
    const std::filesystem::path marker = hooks_offer_marker(app);
    std::error_code error;
    // A path that cannot be looked at counts as taken: asking on every run is worse than
    // not asking.
    if (std::filesystem::exists(marker, error) || error) {
        return;
    }
    if (app.core.hooks_installed() || !app.core.load_config().sessions) {
        return;
    }
    // Written before the question opens, so the offer is made once even if it never gets an
    // answer.
    std::ofstream(marker, std::ios::app).close();
    ask(app, hooks_offer_spec(), [&app](bool yes) {
        if (yes) {
            install_hooks(app);
        }
    });
}

void hooks_offer_thread(const App& app) {
    (void)app.runtime.sleep(hooks_offer_delay);
    offer_hooks_once(app);
}

} // namespace pilloscope
