/*
 * Tests the one-time offer to install session hooks, using real configuration and hook settings in
 * a temporary home. offer_hooks_once opens a dialog only when nothing is at the marker, the hooks
 * are missing and sessions are on, and it leaves an empty marker file when it asks. Yes installs
 * the hooks and refreshes the tray; Not Now adds nothing. The offer helper detects a dialog by
 * comparing NEXT_DIALOG before and after.
 */
#include "dialogs/hooks_offer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "../shell_fixture.hpp"
#include "dialogs/dialog_queue.hpp"
#include "dialogs/hooks_offer.hpp"
#include "runtime.hpp"

namespace pilloscope {
namespace {

namespace fs = std::filesystem;
using platform::Json;

// The real configuration and hook settings under the fixture's temporary HOME.
class HooksOffer : public test_support::ShellFixture {
protected:
    HooksOffer() {
        // Only these four core functions are real; the rest of app.core stays as the fixture set
        // it.
        CoreFunctions core = core_functions();
        app.core.load_config = core.load_config;
        app.core.config_path = core.config_path;
        app.core.hooks_installed = core.hooks_installed;
        app.core.set_hooks = core.set_hooks;
        // Every spawn is recorded; refresh_tray reports success without running, and the rest go
        // to real threads.
        app.runtime.spawn = [this, threads = system_runtime().spawn](std::string_view what,
                                                                     std::function<void()> body) {
            recorder.add("spawn " + std::string(what));
            // Tray updates find no tray here; only that one was started matters.
            return what == "refresh_tray" ? std::expected<void, std::string>()
                                          : threads(what, body);
        };
    }

    fs::path marker() const { return home.path() / ".pilloscope" / "hooks-offered"; }
    fs::path claude_settings() const { return home.path() / ".claude" / "settings.json"; }

    // The label of the dialog offer_hooks_once opens, or nothing when it opened none.
    std::optional<std::string> offer() {
        std::uint32_t before = NEXT_DIALOG.load();
        offer_hooks_once(app);
        // An unchanged counter means nothing was asked; otherwise the first new number is the
        // offer's label.
        if (NEXT_DIALOG.load() == before) {
            return std::nullopt;
        }
        return dialog_label(before);
    }

    bool refreshed_tray() {
        auto log = recorder.take();
        return std::find(log.begin(), log.end(), "spawn refresh_tray") != log.end();
    }
};

TEST_F(HooksOffer, IsMadeOnlyWhenNothingIsAtTheMarkerTheHooksAreMissingAndSessionsShow) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool offered;
        bool marker_after;
    };
    // Any entry at the marker (file, folder or link to a folder) stops the offer and is kept;
    // installed hooks or sessions turned off stop it without writing a marker.
    const Case cases[] = {
        {"first run", [this] {}, true, true},
        {"marker file", [this] { test_support::write_file(marker(), ""); }, false, true},
        {"marker folder", [this] { fs::create_directories(marker()); }, false, true},
        {"marker link to a folder",
         [this] {
             fs::create_directories(home.path() / "elsewhere");
             fs::create_directories(marker().parent_path());
             fs::create_directory_symlink(home.path() / "elsewhere", marker());
         },
         false, true},
        {"hooks installed", [this] { ASSERT_TRUE(app.core.set_hooks(true)); }, false, false},
        {"sessions off",
         [this] {
             test_support::write_file(home.path() / ".pilloscope" / "config.json",
                                      R"({"scan": [], "recent_hours": 24, "editor": "Zed",
                                     "sessions": false, "idle_hours": 12})");
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are wiped for each case, so each arrange starts from a first run.
        fs::remove_all(home.path() / ".pilloscope");
        fs::remove_all(home.path() / ".claude");
        c.arrange();
        auto label = offer();
        EXPECT_EQ(label.has_value(), c.offered);
        // is_symlink is checked too, so a link at the marker counts as present whatever it points
        // to.
        EXPECT_EQ(fs::exists(marker()) || fs::is_symlink(marker()), c.marker_after);
        if (label) {
            EXPECT_TRUE(fs::is_regular_file(marker()));
            EXPECT_EQ(fs::file_size(marker()), 0u);
            auto spec = fake.invoke(*label, "dialog_spec");
            ASSERT_TRUE(spec);
            EXPECT_EQ((*spec)["title"], "Show when sessions need you?");
            EXPECT_EQ((*spec)["ok"], "Install Hooks");
            EXPECT_EQ((*spec)["cancel"], "Not Now");
            EXPECT_EQ((*spec)["error"], false);
            // The message is matched by fragments, so the wording around them may change without
            // failing.
            EXPECT_NE((*spec)["message"].get<std::string>().find(
                          "it adds 3 small hooks to ~/.claude/settings.json, each writing"),
                      std::string::npos);
            EXPECT_NE((*spec)["message"].get<std::string>().find("beside it.\n\nSessions"),
                      std::string::npos);
        }
    }
}

TEST_F(HooksOffer, WithoutHomeTheMarkerLiesBesideTheRelativeConfiguration) {
    test_support::TempFolder work;
    fs::path was = fs::current_path();
    fs::current_path(work.path());
    // With HOME unset, the paths fall back to relative ones under the working folder; HOME and the
    // folder are restored before any check can fail.
    unsetenv("HOME");
    auto label = offer();
    fs::current_path(was);
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_TRUE(label);
    EXPECT_TRUE(fs::is_regular_file(work.path() / ".pilloscope" / "hooks-offered"));
}

TEST_F(HooksOffer, NotNowAddsNothingAndTheNextRunAsksNothing) {
    auto label = offer();
    ASSERT_TRUE(label);
    // Not Now adds no settings file and spawns no tray refresh, and the marker keeps the next
    // offer away.
    EXPECT_EQ(fake.invoke(*label, "dialog_answer", {{"ok", false}}), Json(nullptr));
    EXPECT_FALSE(fs::exists(claude_settings()));
    EXPECT_FALSE(refreshed_tray());
    EXPECT_FALSE(offer());
}

TEST_F(HooksOffer, YesInstallsTheHooksAndRefreshesTheTray) {
    // A settings file that already exists must not stop the install.
    test_support::write_file(claude_settings(), R"({"model": "opus"})");
    auto label = offer();
    ASSERT_TRUE(label);
    EXPECT_EQ(fake.invoke(*label, "dialog_answer", {{"ok", true}}), Json(nullptr));
    EXPECT_TRUE(app.core.hooks_installed());
    EXPECT_TRUE(refreshed_tray());
    EXPECT_FALSE(offer()) << "the hooks are there and the marker too";
}

TEST_F(HooksOffer, ASettingsFileThatCannotChangeGivesARedNoticeWithTheErrorText) {
    // A folder where the file should be fails for root too.
    fs::create_directories(claude_settings());
    // The same failing set_hooks call is made first, so the notice's message can be compared with
    // its exact error text.
    auto expected = app.core.set_hooks(true);
    ASSERT_FALSE(expected);
    auto label = offer();
    ASSERT_TRUE(label);
    // The notice takes the next number after the offer, read before answering.
    std::string notice_label = dialog_label(NEXT_DIALOG.load());
    EXPECT_EQ(fake.invoke(*label, "dialog_answer", {{"ok", true}}), Json(nullptr));
    auto spec = fake.invoke(notice_label, "dialog_spec");
    ASSERT_TRUE(spec);
    EXPECT_EQ(*spec, Json({{"title", "The hooks didn't install"},
                           {"message", expected.error()},
                           {"ok", "OK"},
                           {"cancel", nullptr},
                           {"error", true}}));
    EXPECT_TRUE(refreshed_tray()) << "the tray catches up all the same";
    EXPECT_FALSE(offer()) << "the offer is not repeated";
}

TEST_F(HooksOffer, AnUnwritableMarkerStillAsksAndAsksAgainNextRun) {
    // A file where the folder should be: neither the configuration nor the marker can be
    // written, so nothing remembers the offer.
    test_support::write_file(home.path() / ".pilloscope", "");
    // Nothing remembers the offer, so two calls in a row both ask.
    EXPECT_TRUE(offer());
    EXPECT_TRUE(offer());
}

TEST_F(HooksOffer, TheThreadWaitsThreeSecondsThenOffersOnce) {
    (void)recorder.take();
    std::uint32_t before = NEXT_DIALOG.load();
    // Run directly, not spawned; the recorder shows one 3000 ms sleep, followed by exactly one
    // dialog.
    hooks_offer_thread(app);
    EXPECT_EQ(recorder.take(), std::vector<std::string>{"sleep 3000"});
    EXPECT_EQ(NEXT_DIALOG.load(), before + 1);
    EXPECT_TRUE(fake.window(dialog_label(before)));
}

} // namespace
} // namespace pilloscope
