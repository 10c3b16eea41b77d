// The program as the whole-program update test runs it. It is the shipped program in every
// way but four values, which it reads from update-test.json in its own folder, so that an
// installed copy carries them in its tree and the tree an update brings in carries its own:
//   {"version": "0.1.5", "endpoint": "https://127.0.0.1:<port>/latest.json",
//    "pubkey": "<base64 of a minisign public key file>", "ca": "<PEM file>"}
// and two optional times in milliseconds: "probation_ms", the new version's probation in place
// of the shipped one, so that each test need not wait that long, and "handover_delay_ms", a
// wait before it starts when an update started it, which holds the handover open for a launch;
// "fails_after_claim_ms", a version whose start fails (exit status 127) that long after it has
// claimed the guard (and so read the record beside its folder), and "dies_after_up_ms", one
// that is killed by SIGSEGV that long after it is up.
// The test makes the key, the certificate authority and the server's port when it runs. This
// file is built only with the tests and never installed; the shipped program reads no such
// file and honours no switch or variable for these values.

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "startup/desktop_startup.hpp"
#include "updates/updates.hpp"

namespace {

using namespace pilloscope;
namespace fs = std::filesystem;

struct TestSettings {
    SemVer version;
    std::string endpoint;
    std::string pubkey;
    fs::path authority;
    std::optional<std::chrono::milliseconds> probation;
    std::chrono::milliseconds handover_delay{0};
    std::optional<std::chrono::milliseconds> fails_after_claim;
    std::optional<std::chrono::milliseconds> dies_after_up;
};

std::expected<TestSettings, std::string> read_test_settings() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("cannot tell where this program lies: " + error.message());
    }
    const fs::path file = program.parent_path() / "update-test.json";
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    auto field = [&json](const char* key) {
        return json.is_object() && json.contains(key) && json[key].is_string()
                   ? json[key].get<std::string>()
                   : std::string();
    };
    auto milliseconds = [&json](const char* key) -> std::optional<std::chrono::milliseconds> {
        if (json.is_object() && json.contains(key) && json[key].is_number_unsigned()) {
            return std::chrono::milliseconds(json[key].get<unsigned>());
        }
        return std::nullopt;
    };
    const auto version = parse_semver(field("version"));
    TestSettings settings{version.value_or(SemVer{}),
                          field("endpoint"),
                          field("pubkey"),
                          field("ca"),
                          milliseconds("probation_ms"),
                          milliseconds("handover_delay_ms").value_or(std::chrono::milliseconds(0)),
                          milliseconds("fails_after_claim_ms"),
                          milliseconds("dies_after_up_ms")};
    if (!version || settings.endpoint.empty() || settings.pubkey.empty() ||
        settings.authority.empty()) {
        return std::unexpected(file.string() +
                               " must hold the texts version, endpoint, pubkey and ca");
    }
    return settings;
}

} // namespace

int main(int argc, char** argv) {
    auto read = read_test_settings();
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().c_str());
        return 101;
    }
    auto settings = std::make_shared<const TestSettings>(std::move(*read));
    const bool handed = std::getenv(std::string(ready_fd_variable).c_str()) != nullptr;
    Startup startup = desktop_startup(std::vector<std::string>(argv, argv + argc));
    if (handed) {
        std::this_thread::sleep_for(settings->handover_delay);
    }
    startup.build_context = [settings](AssetTable assets) {
        AppContext context = build_app_context(std::move(assets));
        context.product.version = settings->version;
        context.definition.version = to_string(settings->version);
        context.definition.updater.endpoints = {settings->endpoint};
        context.definition.updater.pubkey = settings->pubkey;
        return context;
    };
    startup.make_updates = [settings](const AppContext& context) {
        auto updates = system_updates(context, queue_dialogs(), settings->authority);
        if (settings->probation) {
            updates->handover.limits.probation = *settings->probation;
        }
        return updates;
    };
    if (settings->fails_after_claim) {
        startup.claim_instance = [claim = startup.claim_instance,
                                  settings](std::string_view identifier) {
            auto claimed = claim(identifier);
            std::this_thread::sleep_for(*settings->fails_after_claim);
            std::_Exit(127);
            return claimed;
        };
    }
    if (settings->dies_after_up) {
        startup.up = [up = startup.up, settings](const App& app) {
            up(app);
            std::thread([settings] {
                std::this_thread::sleep_for(*settings->dies_after_up);
                const rlimit no_core{0, 0};
                ::setrlimit(RLIMIT_CORE, &no_core);
                ::signal(SIGSEGV, SIG_DFL);
                ::raise(SIGSEGV);
            }).detach();
        };
    }
    std::_Exit(run_application(startup));
}
