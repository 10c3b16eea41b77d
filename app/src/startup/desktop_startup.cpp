#include "startup/desktop_startup.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <pilloscope/platform/gtk_platform.hpp>
#include <pilloscope/platform/icon_folder.hpp>
#include <pilloscope/platform/runtime_folder.hpp>
#include <pilloscope/platform/single_instance.hpp>

#include "focus/linux_launcher.hpp"
#include "runtime.hpp"
#include "startup/startup_thread.hpp"
#include "updates/handed_on.hpp"
#include "updates/program_up.hpp"
#include "updates/unproven_update.hpp"
#include "updates/updates.hpp"

namespace pilloscope {
namespace {

platform::Acceleration acceleration_from_environment() {
    // Only for measuring the alternatives (bench/); the default is what ships.
    const char* value = std::getenv("PILLOSCOPE_WEBKIT_ACCELERATION");
    std::string_view text = value ? value : "";
    if (text == "never") {
        return platform::Acceleration::never;
    }
    if (text == "on_demand") {
        return platform::Acceleration::on_demand;
    }
    // Without accelerated compositing WebKitGTK 2.50 draws every blurred shadow over a
    // transparent page as a hard-edged block, so the pills need it although it costs more CPU
    // on software rendering.
    return platform::Acceleration::always;
}

// With PILLOSCOPE_TEST_LOG set, every event sent to the pages and every command they call is
// appended to that file as one JSON line, so whole-program tests can watch the bridge.
Observer observer_from_environment() {
    const char* path = std::getenv("PILLOSCOPE_TEST_LOG");
    if (!path || !*path) {
        return {};
    }
    auto file = std::make_shared<std::ofstream>(path, std::ios::app);
    auto mutex = std::make_shared<std::mutex>();
    return [file, mutex](std::string_view kind, std::string_view name, std::string_view window,
                         const platform::Json& data) {
        const platform::Json line = {
            {"kind", kind}, {"name", name}, {"window", window}, {"data", data}};
        std::lock_guard lock(*mutex);
        *file << dump_compact(line) << '\n';
        file->flush();
    };
}

} // namespace

Startup desktop_startup(std::vector<std::string> args) {
    // First, before anything slow and before any thread runs: from here on an ending signal is
    // a quit that the copy before hears, and nothing this program starts inherits what it
    // handed on.
    auto handed_on = take_handed_on();
    auto folder = std::make_shared<const std::expected<std::filesystem::path, std::string>>(
        platform::private_runtime_folder());
    auto command_line = std::make_shared<const std::vector<std::string>>(std::move(args));
    // Read first, before anything slow: an update whose watcher is gone is this start's to
    // settle once it holds the guard.
    std::error_code unreadable;
    auto found = std::make_shared<FoundRecord>(
        find_unproven_update(std::filesystem::read_symlink("/proc/self/exe", unreadable)));
    auto handed =
        std::make_shared<std::optional<platform::InstanceHandles>>(std::move(handed_on.guard));

    // The guard's socket, for a program that ends on a lost display without its usual end.
    auto socket = std::make_shared<std::filesystem::path>();

    Startup startup;
    startup.claim_instance = [folder, command_line, handed, found,
                              socket](std::string_view identifier)
        -> std::expected<std::optional<InstanceHold>, std::string> {
        if (!*folder) {
            return std::unexpected(folder->error());
        }
        auto guard = std::make_shared<std::unique_ptr<platform::InstanceGuard>>();
        if (*handed) {
            // One that is not the guard is closed, and the claim below says who holds it.
            if (auto adopted =
                    platform::adopt_single_instance(identifier, **folder, std::move(**handed))) {
                *guard = std::move(*adopted);
            }
            handed->reset();
        }
        if (!*guard) {
            std::error_code error;
            std::string cwd = std::filesystem::current_path(error).string();
            std::vector<std::string> rest(command_line->begin() + (command_line->empty() ? 0 : 1),
                                          command_line->end());
            // During a handover the new version answers once it is up, within its own limit.
            platform::LaunchWait wait;
            if (found->under_way) {
                wait = {new_version_limit,
                        "An update of Pilloscope is being installed; this launch waits for the "
                        "new version to start."};
            }
            auto claim = platform::claim_single_instance(identifier, **folder, rest, cwd, wait);
            if (!claim) {
                return std::unexpected(claim.error());
            }
            if (std::holds_alternative<platform::Forwarded>(*claim)) {
                return std::optional<InstanceHold>();
            }
            *guard = std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*claim));
            if (found->unwatched) {
                settle_unwatched_update(std::move(*found->unwatched), [guard] {
                    auto handles = (*guard)->pass_on();
                    guard->reset();
                    return handles;
                });
            }
        }
        *socket = (*guard)->socket_path();
        InstanceHold hold;
        hold.listen = [guard](platform::InstanceGuard::Callback callback) {
            if (*guard) {
                (*guard)->listen(std::move(callback));
            }
        };
        hold.release = [guard, socket] {
            socket->clear();
            guard->reset();
        };
        hold.pass_on = [guard, socket] {
            // The next copy's from now on.
            socket->clear();
            platform::InstanceHandles handles;
            if (*guard) {
                handles = (*guard)->pass_on();
                guard->reset();
            }
            return handles;
        };
        return hold;
    };
    startup.make_platform =
        [folder, socket]() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
        // Only the running copy gets here, so icon folders that no copy holds are a crashed
        // one's, or those of the copy that this one replaced in the same process when an
        // update was taken back; earlier launches that had to fall back to /tmp may have left
        // some there.
        platform::remove_stale_icon_folders(**folder);
        auto fallback = platform::fallback_runtime_folder(platform::system_runtime_places());
        if (fallback != **folder && platform::is_private_folder(fallback)) {
            platform::remove_stale_icon_folders(fallback);
        }
        // The socket's file alone: the guard's thread may be the one that is waited for.
        auto display_lost = [socket] {
            if (!socket->empty()) {
                ::unlink(socket->c_str());
            }
        };
        return platform::make_gtk_platform(
            {**folder, acceleration_from_environment(), std::move(display_lost)});
    };
    startup.assets = [] { return embedded_assets(); };
    startup.build_context = [](AssetTable assets) { return build_app_context(std::move(assets)); };
    startup.run_with_stack = run_with_stack;
    startup.core = core_functions();
    startup.runtime = system_runtime();
    startup.observer = observer_from_environment();
    startup.launcher = linux_desktop::launcher();
    startup.make_updates = [](const AppContext& context) {
        return system_updates(context, queue_dialogs());
    };
    auto ready = std::move(handed_on.ready);
    startup.started = [notice = std::move(handed_on.notice)](const App& app) {
        program_started(app, notice);
    };
    startup.up = [ready](const App& app) { program_up(app, ready); };
    // Quit, an ending signal or a handover of its own: no death for the copy that waits.
    startup.stopping = [ready] { ready->ending(); };
    startup.end = end_without_teardown;
    return startup;
}

} // namespace pilloscope
