#pragma once
// The shell fixture with a HUD window, one display and the tray icon, for tray tests.

#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace pilloscope::test_support {

inline LoopStatus pill(std::string id, State state, ItemKind kind = ItemKind::loop) {
    LoopStatus status = loop_status(std::move(id));
    status.state = state;
    status.kind = kind;
    status.task = "task of " + status.project;
    return status;
}

class TrayFixture : public ShellFixture {
protected:
    TrayFixture() {
        add_hud_and_display();
        add_tray();
        // The real serialisation, so that any change of a pill changes the menu signature,
        // and the default editor, as a configuration read from disk would have it.
        app.core.list_json = [](const std::vector<LoopStatus>& list) {
            return to_json_value(list);
        };
        app.core.load_config = [base = app.core.load_config] {
            Config config = base();
            config.editor = default_editor();
            return config;
        };
    }

    // The tray operations the platform saw since the last call, in order.
    std::vector<std::string> tray_calls() {
        fake.wait_idle();
        std::vector<std::string> seen;
        for (auto& call : fake.calls()) {
            if (call.starts_with("set_tray_") || call.starts_with("update_tray_")) {
                seen.push_back(call);
            }
        }
        fake.clear_calls();
        return seen;
    }
};

} // namespace pilloscope::test_support
