/*
 * Test harness for the shell. ShellFixture wires an App to a FakePlatform and fills every core and
 * runtime hook with lambdas over its own fields, so tests shape what the shell sees by setting
 * projects, configured_editor, shown_sessions, dismissed, sleeps_left and run_spawned. Each hook
 * that notes its call writes to the Recorder; its mutex lets spawned bodies and the test thread
 * log together, and take() returns the log and clears it. Commands the fake receives go to
 * handle_command with the same app, so invoking a command runs the real command table against
 * these hooks.
 */
#pragma once
// A shell on the fake platform, with a counted stand-in for the monitoring core, a runtime
// whose sleeps return at once, and a temporary HOME.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <pilloscope/platform/fake_platform.hpp>
#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "shared_state.hpp"

namespace pilloscope::test_support {

// Builds a loop status whose id and path are both the given string and whose project is the last
// path part, so "/p/a" gives project "a".
inline LoopStatus loop_status(std::string id) {
    LoopStatus status;
    status.id = id;
    status.kind = ItemKind::loop;
    status.path = id;
    status.project = std::filesystem::path(id).filename().string();
    return status;
}

// What the shell asked of the core and the runtime.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> log;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        // exchange hands back the log and leaves an empty one under the same lock, so no entry is
        // lost or returned twice.
        return std::exchange(log, {});
    }
};

class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        // Builds the configuration afresh from projects and configured_editor on every call, so a
        // test can change either between passes.
        app.core.load_config = [this] {
            recorder.add("load_config");
            Config config;
            config.projects = projects;
            config.editor = configured_editor;
            return config;
        };
        // Lists the configured projects, then the shown sessions in id order, leaving out any id
        // found in dismissed.
        app.core.read_all = [this](const Config& config) {
            recorder.add("read_all");
            std::vector<LoopStatus> list;
            for (const auto& p : config.projects) {
                if (!dismissed.contains(p)) {
                    list.push_back(loop_status(p));
                }
            }
            for (const auto& [id, folder] : shown_sessions) {
                if (!dismissed.contains(id)) {
                    list.push_back(loop_status(id));
                }
            }
            return list;
        };
        // Resolves an id to a folder: a dismissed id gives nothing, a shown session gives its
        // folder, and a configured project gives its own path.
        app.core.watched = [this](const Config& config,
                                  std::string_view id) -> std::optional<std::string> {
            std::string key(id);
            if (dismissed.contains(key)) {
                return std::nullopt;
            }
            if (auto session = shown_sessions.find(key); session != shown_sessions.end()) {
                return session->second;
            }
            if (std::ranges::find(config.projects, key) != config.projects.end()) {
                return key;
            }
            return std::nullopt;
        };
        app.core.dismiss = [this](std::string_view id) -> std::expected<void, std::string> {
            recorder.add("dismiss " + std::string(id));
            dismissed.insert(std::string(id));
            return {};
        };
        app.core.project_paths = [](const Config& config) { return config.projects; };
        app.core.git_fetch = [this](std::string_view folder) {
            recorder.add("git_fetch " + std::string(folder));
        };
        // The list's JSON is just the array of ids, which is why the tests compare with text such
        // as ["/p/a"].
        app.core.list_json = [](const std::vector<LoopStatus>& list) {
            auto ids = platform::Json::array();
            for (const auto& s : list) {
                ids.push_back(s.id);
            }
            return ids;
        };
        app.core.dismissed_now = [this](const Config&) {
            return std::vector<std::string>(dismissed.begin(), dismissed.end());
        };
        app.core.restore_dismissed = [this]() -> std::expected<void, std::string> {
            recorder.add("restore_dismissed");
            return {};
        };
        app.runtime.sleep = [this](std::chrono::milliseconds pause) {
            recorder.add("sleep " + std::to_string(pause.count()));
            // Decrements, then answers whether sleeps remain. A periodic thread stops when this is
            // false, so the default of 1 gives a single pass.
            return --sleeps_left > 0;
        };
        app.runtime.spawn = [this](std::string_view what,
                                   std::function<void()> body) -> std::expected<void, std::string> {
            recorder.add("spawn " + std::string(what));
            // Without run_spawned the body is dropped after the spawn is logged, so only the spawn
            // itself shows.
            if (run_spawned) {
                body();
            }
            return {};
        };
        fake.set_command_handler(
            [this](const platform::CommandCall& call, const platform::Reply& reply) {
                return handle_command(app, call, reply);
            });
    }

    // A HUD window covering nothing yet, and one 1920x1080 display that is primary.
    void add_hud_and_display() {
        platform::FakeWindow hud;
        hud.options.label = "main";
        fake.put_window("main", hud);
        platform::Display display;
        display.name = "screen";
        display.size = {1920, 1080};
        fake.set_displays({display});
        fake.set_primary(0);
    }

    void add_tray() { ASSERT_TRUE(fake.create_tray({"loops", {}, "Pilloscope", {}})); }

    TempHome home;
    platform::FakePlatform fake;
    SharedStates states;
    Recorder recorder;
    std::vector<std::string> projects;
    std::string configured_editor = "Visual Studio Code";
    std::map<std::string, std::string> shown_sessions; // session ids and their folders
    std::set<std::string> dismissed;
    int sleeps_left = 1;      // how many sleeps a periodic thread takes before it stops
    bool run_spawned = false; // run one-shot thread bodies inline
    // Members are constructed in declaration order, so fake and states already exist when app is
    // built from them.
    App app{fake, {}, {}, states, "0.1.5", {}};
};

} // namespace pilloscope::test_support
