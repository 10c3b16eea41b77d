#include "pilloscope/list/dismissals.hpp"
#include "pilloscope/list/status_list.hpp"

#include "temp_home.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace pilloscope {
namespace {

// A home whose PATH leads first to a stand-in `ps` that only leaves a mark.
class StatusListPs : public testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        old_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        const auto ps = write("bin/ps", "#!/bin/sh\ntouch \"$HOME/ps-ran\"\n");
        ::chmod(ps.c_str(), 0755);
        ::setenv("PATH", ((home_dir() / "bin").string() + ":" + old_path_).c_str(), 1);
        write(".claude/sessions/4242.json", R"({"pid":4242,"sessionId":"s","status":"busy"})");
        std::filesystem::create_directories(home_dir() / ".pilloscope");
        config_ = default_config();
        config_.scan = {};
        config_.projects = {loop("p"), loop("q")};
    }

    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        TempHome::TearDown();
    }

    std::string loop(const std::string& name) {
        const auto log = write(std::filesystem::path(name) / ".loop" / "nohup.out",
                               "[21:00:00] ## Night loop started: until 06:00\n");
        return log.parent_path().parent_path().string();
    }

    [[nodiscard]] bool ps_ran() const { return std::filesystem::exists(home_dir() / "ps-ran"); }

    Config config_;

private:
    std::string old_path_;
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

} // namespace
} // namespace pilloscope
