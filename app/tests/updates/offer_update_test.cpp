#include <gtest/gtest.h>

#include <algorithm>

#include "update_fixture.hpp"
#include "updates/check_updates.hpp"
#include "updates/offer_update.hpp"

namespace pilloscope {
namespace {

using testing::UpdateFixture;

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
    const auto before = testing::snapshot(root);
    check_updates(app, CheckKind::manual);
    EXPECT_EQ(dialogs().size(), 1u);
    EXPECT_EQ(testing::snapshot(root), before);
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
    EXPECT_EQ(testing::read_bytes(root / "share/version.txt"), "0.2.0\n");
    EXPECT_EQ(restarts(), 1);
    // The question and nothing after it.
    EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(OfferUpdateTest, ANewVersionThatDoesNotStartLeavesThisCopyRunningAndSaysWhy) {
    serve_release();
    fake.fail("restart", "could not start /opt/Pilloscope/bin/pilloscope: Exec format error");
    answer = true;
    ::testing::internal::CaptureStderr();
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Pilloscope 0.2.0 is installed but did not start (could not start "
              "/opt/Pilloscope/bin/pilloscope: Exec format error); Pilloscope 0.1.5 keeps "
              "running\n");
    EXPECT_EQ(testing::read_bytes(root / "share/version.txt"), "0.2.0\n");
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(fake.exit_status(), std::nullopt);
    EXPECT_EQ(dialogs().size(), 1u) << "the question only";
}

TEST_F(OfferUpdateTest, AFailedInstallReportsOnceAndKeepsRunning) {
    serve_release();
    server->answer("/release.tar.gz", {404, "Not Found", "", {}, {}});
    answer = true;
    const auto before = testing::snapshot(root);
    check_updates(app, CheckKind::manual);
    fake.wait_idle();
    const auto shown = dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1].asked);
    EXPECT_EQ(shown[1].spec.title, "The update didn't install");
    EXPECT_EQ(shown[1].spec.message, "Download request failed with status: 404 Not Found");
    EXPECT_TRUE(shown[1].spec.error);
    EXPECT_EQ(testing::snapshot(root), before);
    EXPECT_EQ(restarts(), 0);
}

} // namespace
} // namespace pilloscope
