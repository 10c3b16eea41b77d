#include <gtest/gtest.h>

#include <algorithm>

#include "update_fixture.hpp"
#include "updates/check_updates.hpp"
#include "updates/offer_update.hpp"

namespace pilloscope {
namespace {

using test_support::UpdateFixture;

TEST(UpdateQuestion, NotesFollowABlankLineWhenThereAreAny) {
    updating::FoundUpdate update;
    update.version = "0.2.0";
    update.current_version = "0.1.5";
    EXPECT_EQ(update_question(update).message, "Pilloscope 0.2.0 is available. You have 0.1.5.");
    update.notes = "";
    EXPECT_EQ(update_question(update).message,
              "Pilloscope 0.2.0 is available. You have 0.1.5.\n\n");
    update.notes = "  Line one\n\n- two  ";
    const auto spec = update_question(update);
    EXPECT_EQ(spec.message,
              "Pilloscope 0.2.0 is available. You have 0.1.5.\n\n  Line one\n\n- two  ");
    EXPECT_EQ(spec.title, "Update available");
    EXPECT_EQ(spec.ok, "Install and Restart");
    EXPECT_EQ(spec.cancel, "Later");
    EXPECT_FALSE(spec.error);
}

class OfferUpdateTest : public UpdateFixture {
protected:
    long restarts() {
        const auto calls = fake.calls();
        return std::count(calls.begin(), calls.end(), "restart");
    }
};

TEST_F(OfferUpdateTest, LaterInstallsNothing) {
    serve_release();
    answer = false;
    const auto before = test_support::snapshot(root);
    check_updates(app, CheckKind::manual);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(test_support::snapshot(root), before);
    EXPECT_EQ(restarts(), 0);
    // The tray keeps offering it.
    EXPECT_EQ(found(), "0.2.0");
    const auto requests = server->requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(),
                             [](const auto& r) { return r.target == "/release.tar.gz"; }));
}

TEST_F(OfferUpdateTest, InstallAndRestartReplacesTheTreeAndRestartsOnce) {
    serve_release();
    answer = true;
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.2.0\n");
    EXPECT_EQ(restarts(), 1);
    // The question and nothing after it.
    EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(OfferUpdateTest, ANewVersionThatDoesNotStartIsTakenBackAndTheNoticeSaysWhy) {
    serve_release();
    fake.fail("restart", "could not start /opt/pilloscope/bin/pilloscope: Exec format error");
    answer = true;
    const auto before = test_support::snapshot(root);
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(fake.exit_status(), std::nullopt);
    EXPECT_EQ(test_support::snapshot(root), before) << "the running version stays installed";
    for (const auto& entry : std::filesystem::directory_iterator(root.parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".Pilloscope-update-"))
            << "nothing of the update is left beside it: " << entry.path();
    }
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].spec.title, "The update didn't install");
    EXPECT_EQ(shown[1].spec.message,
              "Pilloscope 0.2.0 could not start (could not start /opt/pilloscope/bin/pilloscope: "
              "Exec format error). Pilloscope 0.1.5 stays installed and keeps running.");
    EXPECT_TRUE(shown[1].spec.error);
    // Nothing holds the install slot: a later yes installs.
    fake.clear_failures();
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.2.0\n");
}

TEST(FailedStartMessage, SaysWhereThePreviousVersionIsWhenItCouldNotBePutBack) {
    updating::FoundUpdate update;
    update.version = "0.2.0";
    update.current_version = "0.1.5";
    EXPECT_EQ(failed_start_message(update, "could not start x: No such file or directory",
                                   std::unexpected(std::string(
                                       "the previous version could not be put back (E) and was "
                                       "left at /p/.pilloscope-update-1/new/t"))),
              "Pilloscope 0.2.0 could not start (could not start x: No such file or directory), "
              "and the previous version could not be put back (E) and was left at "
              "/p/.pilloscope-update-1/new/t. Pilloscope 0.1.5 keeps running until you quit it.");
}

TEST_F(OfferUpdateTest, AFailedInstallReportsOnceAndKeepsRunning) {
    serve_release();
    server->answer("/release.tar.gz", {404, "Not Found", "", {}, {}});
    answer = true;
    const auto before = test_support::snapshot(root);
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1].asked);
    EXPECT_EQ(shown[1].spec.title, "The update didn't install");
    EXPECT_EQ(shown[1].spec.message, "Download request failed with status: 404 Not Found");
    EXPECT_TRUE(shown[1].spec.error);
    EXPECT_EQ(test_support::snapshot(root), before);
    EXPECT_EQ(restarts(), 0);
}

} // namespace
} // namespace pilloscope
