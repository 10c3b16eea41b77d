// The program's entry: the real platform, single-instance guard and monitoring core.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>
#include <pilloscope/platform/gtk_platform.hpp>
#include <pilloscope/platform/single_instance.hpp>

#include "focus/linux_launcher.hpp"
#include "startup.hpp"
#include "startup_thread.hpp"
#include "updates/updates.hpp"

namespace {

using namespace pilloscope;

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
                         std::string_view json) {
        nlohmann::ordered_json line = {
            {"kind", kind},
            {"name", name},
            {"window", window},
            {"data", nlohmann::ordered_json::parse(json, nullptr, false)}};
        std::lock_guard lock(*mutex);
        *file << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << '\n';
        file->flush();
    };
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto folder = platform::private_runtime_folder();

    Program program;
    program.claim_instance = [&](std::string_view identifier)
        -> std::expected<std::optional<InstanceHold>, std::string> {
        if (!folder) {
            return std::unexpected(folder.error());
        }
        std::error_code error;
        std::string cwd = std::filesystem::current_path(error).string();
        std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
        auto claim = platform::claim_single_instance(identifier, *folder, rest, cwd);
        if (!claim) {
            return std::unexpected(claim.error());
        }
        if (std::holds_alternative<platform::HandedOver>(*claim)) {
            return std::optional<InstanceHold>();
        }
        auto guard = std::make_shared<std::unique_ptr<platform::InstanceGuard>>(
            std::move(std::get<std::unique_ptr<platform::InstanceGuard>>(*claim)));
        InstanceHold hold;
        hold.listen = [guard](SecondLaunch callback) {
            if (*guard) {
                (*guard)->listen(std::move(callback));
            }
        };
        hold.release = [guard] { guard->reset(); };
        return hold;
    };
    program.make_platform =
        [&]() -> std::expected<std::unique_ptr<platform::Platform>, std::string> {
        return platform::make_gtk_platform({*folder, acceleration_from_environment(), args});
    };
    program.assets = [] { return embedded_assets(); };
    program.build_context = [](AssetTable assets) { return build_app_context(std::move(assets)); };
    program.run_with_stack = run_with_stack;
    program.monitor = core_monitor();
    program.runtime = system_runtime();
    program.observer = observer_from_environment();
    program.launcher = linux_desktop::launcher();
    program.make_updates = [](const AppContext& context) { return system_updates(context, {}); };
    // Background threads never stop; end without destroying what they use.
    program.end = [](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    };
    std::_Exit(run_program(program));
}
