/*
 * Drives check_updates against the fixture's served manifest, its recorded dialogs, log and found
 * release. It covers the request URL with and without a stored install id, and the single dialog
 * each manual outcome ends in. It checks that the tray refresh comes before the offer and that
 * silent checks keep a found release and show nothing. It also covers a missing update facility,
 * the menu entry and the timer's sleep and spawn rhythm.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "menus/on_menu.hpp"
#include "update_fixture.hpp"
#include "updates/check_updates.hpp"
#include "updates/update_timer.hpp"

namespace pilloscope {
namespace {

using test_support::UpdateFixture;

// The version goes in as v and the id as id, in that order. Without an id only v is added, and in
// the version a plus becomes %2B while a space becomes +.
TEST(UpdateRequestUrl, CarriesTheVersionAndTheIdInOrder) {
    EXPECT_EQ(update_request_url("https://h/apps/pilloscope/latest.json", "0.1.5",
                                 std::string("0123456789ABCDEF0123456789abcdef")),
              "https://h/apps/pilloscope/latest.json?v=0.1.5&id=0123456789ABCDEF0123456789abcdef");
    EXPECT_EQ(
        update_request_url("https://h/apps/pilloscope/latest.json", "1.0.0-rc.1+b 2", std::nullopt),
        "https://h/apps/pilloscope/latest.json?v=1.0.0-rc.1%2Bb+2");
}

class CheckUpdatesTest : public UpdateFixture {};

// The first check finds the id file under HOME; once HOME is unset the second cannot, so its
// target carries no id.
TEST_F(CheckUpdatesTest, TheRequestCarriesTheStoredIdOrNone) {
    serve_manifest(204, "");
    test_support::write_file(home.path() / ".pilloscope/install-id",
                             "0123456789ABCDEF0123456789ABCDEF\n");
    check_updates(app, CheckKind::silent);
    unsetenv("HOME");
    check_updates(app, CheckKind::silent);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target,
              "/apps/pilloscope/latest.json?v=0.1.5&id=0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(requests[1].target, "/apps/pilloscope/latest.json?v=0.1.5");
}

TEST_F(CheckUpdatesTest, EachOutcomeOfAManualCheckEndsInOneDialog) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        DialogSpec dialog;
        bool asked;
    };
    // A 204 or a manifest with the running version says up to date, and a 404 or a manifest
    // without a Linux platform is an error. Only a newer version asks a question; its leading v is
    // stripped and its notes are appended.
    const Case cases[] = {
        {"no update",
         204,
         "",
         {"You're up to date", "Pilloscope 0.1.5 is the latest version.", "OK", {}, false},
         false},
        {"same version",
         200,
         R"({"version":"0.1.5","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
         {"You're up to date", "Pilloscope 0.1.5 is the latest version.", "OK", {}, false},
         false},
        {"not found",
         404,
         "",
         {"Couldn't check for updates",
          "Could not fetch a valid release JSON from the remote",
          "OK",
          {},
          true},
         false},
        {"no platform of ours",
         200,
         R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})",
         {"Couldn't check for updates",
          "None of the fallback platforms `[\"linux-x86_64-tar\", \"linux-x86_64\"]` were "
          "found in the response `platforms` object",
          "OK",
          {},
          true},
         false},
        {"found",
         200,
         R"({"version":"v0.2.0","notes":"Faster","url":"https://h/a","signature":"s"})",
         {"Update available", "Pilloscope 0.2.0 is available. You have 0.1.5.\n\nFaster",
          "Install and Restart", "Later", false},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Each case starts from an empty record, cleared under the lock that guards it.
            std::lock_guard lock(dialog_mutex);
            recorded.clear();
        }
        serve_manifest(c.status, c.body);
        check_updates(app, CheckKind::manual);
        const auto shown = dialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].asked, c.asked);
        EXPECT_EQ(shown[0].spec.title, c.dialog.title);
        EXPECT_EQ(shown[0].spec.message, c.dialog.message);
        EXPECT_EQ(shown[0].spec.error, c.dialog.error);
        // Button labels are compared only for dialogs that ask.
        if (c.asked) {
            EXPECT_EQ(shown[0].spec.ok, c.dialog.ok);
            EXPECT_EQ(shown[0].spec.cancel, c.dialog.cancel);
        }
    }
}

TEST_F(CheckUpdatesTest, AManualCheckRecordsTheReleaseAndRefreshesTheTrayBeforeTheOffer) {
    serve_release();
    recorder.take();
    check_updates(app, CheckKind::manual);
    EXPECT_EQ(found(), "0.2.0");
    const auto log = recorder.take();
    const auto tray = std::find(log.begin(), log.end(), "spawn refresh_tray");
    const auto offer = std::find(log.begin(), log.end(), "ask Update available");
    ASSERT_NE(tray, log.end());
    ASSERT_NE(offer, log.end());
    // The release is recorded and the tray refresh spawned before the offer is asked.
    EXPECT_LT(tray, offer);
}

TEST_F(CheckUpdatesTest, SilentChecksShowNothingAndAFoundReleaseStays) {
    serve_manifest(200, R"({"version":"0.3.0","url":"https://h/a","signature":"s"})");
    check_updates(app, CheckKind::silent);
    EXPECT_EQ(found(), "0.3.0");
    // Each failing status is tried silently and then manually. Only the three manual checks record
    // a dialog, and none of them clears the 0.3.0 found earlier.
    for (const int status : {204, 404, 500}) {
        serve_manifest(status, "");
        check_updates(app, CheckKind::silent);
        check_updates(app, CheckKind::manual);
    }
    EXPECT_EQ(found(), "0.3.0");
    // Only the manual checks spoke.
    EXPECT_EQ(dialogs().size(), 3u);
}

TEST_F(CheckUpdatesTest, WithoutAFacilityAManualCheckSaysSo) {
    auto dialogs_kept = app.updates->dialogs;
    // With an UpdateFacility built from nothing, the manual check reports an error and the silent
    // one stays quiet; neither sends a request.
    app.updates = std::make_shared<Updates>(
        Updates{updating::UpdateFacility({}), "http://plain/latest.json", dialogs_kept});
    check_updates(app, CheckKind::manual);
    check_updates(app, CheckKind::silent);
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].spec.title, "Couldn't check for updates");
    EXPECT_TRUE(shown[0].spec.error);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(CheckUpdatesTest, TheMenuItemStartsAManualCheck) {
    serve_manifest(204, "");
    on_menu(app, "check_updates");
    const auto log = recorder.take();
    // The menu command goes through a spawned update_check task, whose check still ends in the
    // usual dialog.
    EXPECT_NE(std::find(log.begin(), log.end(), "spawn update_check"), log.end());
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].spec.title, "You're up to date");
}

TEST_F(CheckUpdatesTest, TheTimerChecksAfter20sAndThenEvery21620s) {
    serve_manifest(204, "");
    // With four sleeps allowed, the timer runs two rounds of a 20 s wait, a check and a 6 h wait,
    // 20000 + 21600000 ms per round. Only sleep and spawn entries are compared. Both silent checks
    // reach the server, and neither shows a dialog.
    sleeps_left = 4;
    update_timer_thread(app);
    auto log = recorder.take();
    std::erase_if(log, [](const std::string& entry) {
        return !entry.starts_with("sleep") && !entry.starts_with("spawn");
    });
    EXPECT_EQ(log,
              (std::vector<std::string>{"sleep 20000", "spawn update_check", "sleep 21600000",
                                        "sleep 20000", "spawn update_check", "sleep 21600000"}));
    EXPECT_EQ(server->requests().size(), 2u);
    EXPECT_TRUE(dialogs().empty());
}

} // namespace
} // namespace pilloscope
