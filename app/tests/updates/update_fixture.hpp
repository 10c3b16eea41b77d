/*
 * SetUp makes the test authority and minisign keys in scratch, starts the HTTPS server with them,
 * writes a 0.1.5 tree at `root`, and gives `app` an Updates that trusts both and records every
 * dialog into `recorded`. A test calls serve_release or serve_manifest before check_updates, then
 * reads dialogs() and found(). record, dialogs() and the derived tests' recorders share
 * dialog_mutex.
 */
#pragma once
// A shell on the fake platform whose update facility talks to a local HTTPS release server,
// trusts its test authority and a minisign key made for the test, and installs into a tree
// of its own. Dialogs are recorded; a question is answered with `answer`.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell_fixture.hpp"
#include "support/https_test_server.hpp"
#include "support/update_fixtures.hpp"
#include "updates/updates.hpp"

namespace pilloscope::test_support {

// Notices are stored as a spec with "OK", no cancel button and `error` taken from their kind, so
// tests check both kinds through one shape.
struct RecordedDialog {
    DialogSpec spec;
    bool asked = false; // a question rather than a notice
};

class UpdateFixture : public ShellFixture {
protected:
    static constexpr const char* manifest_path = "/apps/pilloscope/latest.json";

    void SetUp() override {
        auto made_pki = test_support::make_test_pki(scratch.path() / "pki");
        auto made_keys = test_support::make_minisign_keys(scratch.path() / "keys");
        // A fatal failure here stops SetUp, and gtest skips the test body.
        ASSERT_TRUE(made_pki && made_keys);
        pki = *made_pki;
        keys = *made_keys;
        server = std::make_unique<test_support::HttpsTestServer>(pki.certificate, pki.key);
        root = scratch.path() / "Pilloscope";
        test_support::write_installed_tree(root, "0.1.5");
        run_spawned = true;

        updating::FacilitySettings settings;
        settings.pubkey = keys.pubkey;
        settings.current_version = *parse_semver("0.1.5");
        settings.ca_file = pki.ca;
        settings.install_root = root;
        UpdateDialogs dialogs;
        // The callback runs at once with the current `answer`, so a test sets `answer` before
        // check_updates.
        dialogs.ask = [this](const App&, DialogSpec spec, DialogAnswer callback) {
            record({spec, true});
            callback(answer);
        };
        dialogs.notice = [this](const App&, std::string_view title, std::string_view message,
                                NoticeKind kind) {
            // Fields in DialogSpec's order: title, message, ok "OK", no cancel, and error for
            // NoticeKind::error.
            record({{std::string(title), std::string(message), "OK", std::nullopt,
                     kind == NoticeKind::error},
                    false});
        };
        // The manifest URL points at this test's server, which serves nothing there until
        // serve_manifest or serve_release is called.
        app.updates = std::make_shared<Updates>(
            Updates{updating::UpdateFacility(settings), server->url(manifest_path), dialogs});
    }

    void serve_manifest(int status, std::string body) {
        // The reason phrase is a fixed "X"; tests pick only the status and the body.
        server->answer(manifest_path, {status, "X", std::move(body), {}, {}});
    }

    // A signed release of 0.2.0 at /release.tar.gz, announced by the manifest; its program
    // is `program` when given.
    void serve_release(const std::string& notes_json = R"("Faster pills")",
                       const std::optional<std::string>& program = std::nullopt) {
        // The archive's entries sit under "Pilloscope/", the top-level folder that unpacking makes
        // the new tree.
        auto entries = test_support::installed_tree_entries("Pilloscope", "0.2.0");
        for (auto& entry : entries) {
            if (program && entry.path == "Pilloscope/bin/pilloscope") {
                entry.content = *program;
            }
        }
        const std::string archive = test_support::make_tar_gz(entries);
        const auto file = scratch.path() / "release.tar.gz";
        write_file(file, archive);
        // The trusted comment carries version:0.2.0, the version the manifest announces.
        const auto signature =
            test_support::minisign_sign(keys, file, "timestamp:1\tversion:0.2.0");
        ASSERT_TRUE(signature);
        server->answer("/release.tar.gz", {200, "OK", archive, {}, {}});
        // notes_json goes in raw, so it must be JSON text, a quoted string by default. The default
        // gives {"version":"0.2.0","notes":"Faster
        // pills","platforms":{"linux-x86_64":{"url":…,"signature":…}}}.
        serve_manifest(200, R"({"version":"0.2.0","notes":)" + notes_json +
                                R"(,"platforms":{"linux-x86_64":{"url":")" +
                                server->url("/release.tar.gz") + R"(","signature":")" + *signature +
                                R"("}}})");
    }

    // The version the shared update_found state holds, read under its own mutex.
    std::optional<std::string> found() {
        std::lock_guard lock(states.update_found.mutex);
        return states.update_found.value.version;
    }

    // Returns a copy made under the lock, so the caller gets a snapshot.
    std::vector<RecordedDialog> dialogs() {
        std::lock_guard lock(dialog_mutex);
        return recorded;
    }

    void record(RecordedDialog dialog) {
        // Logs "ask <title>" or "notice <title>" to the recorder before the dialog is stored.
        recorder.add(dialog.asked ? "ask " + dialog.spec.title : "notice " + dialog.spec.title);
        std::lock_guard lock(dialog_mutex);
        recorded.push_back(std::move(dialog));
    }

    TempFolder scratch;
    test_support::TestPki pki;
    test_support::MinisignKeys keys;
    std::unique_ptr<test_support::HttpsTestServer> server;
    std::filesystem::path root;
    bool answer = false;
    std::mutex dialog_mutex;
    std::vector<RecordedDialog> recorded;
};

} // namespace pilloscope::test_support
