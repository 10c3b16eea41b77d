#include "pilloscope/base/local_time.hpp"
#include "pilloscope/list/dismissals.hpp"
#include "pilloscope/list/status_list.hpp"

#include "home_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>

namespace pilloscope {
namespace {

// A home whose PATH leads first to a stand-in `ps` that only leaves a mark; the session record's
// start is in ps's own form, so listing the sessions asks ps.
class StatusListPs : public test_support::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        const char* old_path = std::getenv("PATH");
        const auto ps = write("bin/ps", "#!/bin/sh\ntouch \"$HOME/ps-ran\"\n");
        ::chmod(ps.c_str(), 0755);
        path_.emplace("PATH",
                      (home_dir() / "bin").string() + ":" + (old_path != nullptr ? old_path : ""));
        write(".claude/sessions/4242.json", R"({"pid":4242,"sessionId":"s","status":"busy",)"
                                            R"("procStart":"Mon Jan  1 00:00:00 2001"})");
        std::filesystem::create_directories(home_dir() / ".pilloscope");
        config_ = default_config();
        config_.scan = {};
        config_.projects = {loop("p"), loop("q")};
    }

    void TearDown() override {
        path_.reset();
        HomeFixture::TearDown();
    }

    std::string loop(const std::string& name) {
        const auto log = write(std::filesystem::path(name) / ".loop" / "nohup.out",
                               "[21:00:00] ## Night loop started: until 06:00\n");
        return log.parent_path().parent_path().string();
    }

    [[nodiscard]] bool ps_ran() const { return std::filesystem::exists(home_dir() / "ps-ran"); }

    Config config_;

private:
    std::optional<test_support::EnvOverride> path_;
};

TEST_F(StatusListPs, OnlySessionDismissalsMakeTheHiddenListRunPs) {
    EXPECT_TRUE(dismissed_now(config_).empty());
    ASSERT_TRUE(dismiss(config_.projects[1]));
    EXPECT_EQ(dismissed_now(config_), std::vector<std::string>{config_.projects[1]});
    EXPECT_EQ(project_paths(config_), std::vector<std::string>{config_.projects[0]});
    EXPECT_FALSE(ps_ran());

    // The stand-in prints nothing, so no session is live and none is listed as hidden.
    ASSERT_TRUE(dismiss("session:4242"));
    EXPECT_EQ(dismissed_now(config_), std::vector<std::string>{config_.projects[1]});
    EXPECT_TRUE(ps_ran());
}

TEST_F(StatusListPs, HomeUnsetListsOnlyConfiguredLoops) {
    ::unsetenv("HOME");
    config_.scan = {"~", "~/Dev"};
    config_.sessions = false;
    const auto statuses = read_all(config_);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].id, config_.projects[0]);
    EXPECT_EQ(statuses[1].id, config_.projects[1]);
    EXPECT_TRUE(dismissed_now(config_).empty());
}

// The time of day `offset` from now in a zone `zone_hours` ahead of UTC, as a log line has it.
std::string clock_text(std::chrono::seconds offset, int zone_hours) {
    using namespace std::chrono;
    const auto at =
        duration_cast<seconds>(system_clock::now().time_since_epoch()) + offset + hours(zone_hours);
    const auto of_day = at.count() % 86400;
    return fmt::format("{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
}

TEST_F(StatusListPs, EachRefreshUsesTheTimeZoneOfTheMoment) {
    using namespace std::chrono_literals;
    config_.sessions = false;
    config_.projects.resize(1);
    const auto log = std::filesystem::path(config_.projects[0]) / ".loop" / "nohup.out";
    // The runner writes its local time: the step began two minutes ago, wherever it runs.
    const auto write_log = [&](int zone_hours) {
        const std::string start = clock_text(-2min, zone_hours);
        write(log.lexically_relative(home_dir()),
              fmt::format("[{}] ## Night loop started: until {}\n[{}] Step 1: starting\n", start,
                          clock_text(6h, zone_hours).substr(0, 5), start));
    };
    write_log(0);
    ASSERT_EQ(read_all(config_).at(0).step_elapsed_min, 2);

    // The zone changes while the program runs; nothing calls tzset but the refresh itself.
    const auto after = [&] {
        const test_support::EnvOverride zone("TZ", "XYZ-09");
        write_log(9);
        return read_all(config_);
    }();
    reread_time_zone(); // for the tests that run after this one in the same process
    EXPECT_EQ(after.at(0).step_elapsed_min, 2);
}

} // namespace
} // namespace pilloscope
