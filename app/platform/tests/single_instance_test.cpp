#include <pilloscope/platform/single_instance.hpp>

#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::platform {
namespace {

constexpr const char* id = "dev.pilloscope.test";

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsAndFolderToTheRunningCopy) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    auto first = claim_single_instance(id, folder, {}, "/");
    ASSERT_TRUE(first) << first.error();
    auto* guard = std::get_if<std::unique_ptr<InstanceGuard>>(&*first);
    ASSERT_TRUE(guard);

    std::promise<std::pair<std::vector<std::string>, std::string>> received;
    (*guard)->listen([&](std::vector<std::string> args, std::string cwd) {
        received.set_value({std::move(args), std::move(cwd)});
    });
    auto second = claim_single_instance(id, folder, {"--x", "caf\xc3\xa9"}, "/work/here");
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
    auto [args, cwd] = received.get_future().get();
    EXPECT_EQ(args, (std::vector<std::string>{"--x", "caf\xc3\xa9"}));
    EXPECT_EQ(cwd, "/work/here");

    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, TheNextStartAfterTheRunningCopyEndsIsTheFirstAgain) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    {
        auto first = claim_single_instance(id, folder, {}, "/");
        ASSERT_TRUE(first);
    }
    // A socket file left behind (as after a crash) does not count as a running copy.
    test_support::write_file(folder / (std::string(id) + ".sock"), "");
    auto again = claim_single_instance(id, folder, {}, "/");
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*again));
}

TEST(SingleInstance, RefusesFoldersThatOthersCanReachAndBadIdentifiers) {
    test_support::TempFolder temp;
    auto open_folder = temp.path() / "open";
    std::filesystem::create_directory(open_folder);
    chmod(open_folder.c_str(), 0755);
    auto link = temp.path() / "link";
    auto target = temp.path() / "target";
    std::filesystem::create_directory(target);
    chmod(target.c_str(), 0700);
    std::filesystem::create_directory_symlink(target, link);

    for (const auto& folder : {open_folder, link}) {
        SCOPED_TRACE(folder);
        auto claim = claim_single_instance(id, folder, {}, "/");
        ASSERT_FALSE(claim);
        EXPECT_NE(claim.error().find("is not a private folder"), std::string::npos);
    }
    for (const char* bad : {"", "../x", "a/b", ".hidden"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(claim_single_instance(bad, temp.path() / "run", {}, "/"));
    }
}

} // namespace
} // namespace pilloscope::platform
