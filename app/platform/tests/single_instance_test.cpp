/*
 * Tests the single-instance guard against a temporary folder. The first claim_single_instance in a
 * folder returns an InstanceGuard. A later claim there forwards its arguments and working folder
 * to the guard's listen callback and gets Forwarded back. The tests also cover a stale socket file
 * after the guard ends, refusal of shared or symlinked folders and of bad identifiers, and handing
 * a guard on with pass_on and adopt_single_instance. They check that mismatched handles are
 * refused and that a claim waits while another holder keeps the lock file.
 */
#include <pilloscope/platform/single_instance.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::platform {
namespace {

// The one identifier every test claims; the guard's files in the folder are named from it as id +
// ".sock" and id + ".lock".
constexpr const char* id = "dev.pilloscope.test";

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsAndFolderToTheRunningCopy) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    // The "run" folder does not exist yet; the mode check at the end shows that the claim creates
    // it, owner-only.
    auto first = claim_single_instance(id, folder, {}, "/");
    ASSERT_TRUE(first) << first.error();
    // The success value is a variant; get_if yields null when this claim forwarded instead of
    // becoming the guard.
    auto* guard = std::get_if<std::unique_ptr<InstanceGuard>>(&*first);
    ASSERT_TRUE(guard);

    // The promise lets the test thread block until the callback has run, whichever thread runs it.
    std::promise<std::pair<std::vector<std::string>, std::string>> received;
    (*guard)->listen([&](std::vector<std::string> args, std::string cwd) {
        received.set_value({std::move(args), std::move(cwd)});
    });
    // The non-ASCII UTF-8 bytes check that arguments arrive byte for byte.
    auto second = claim_single_instance(id, folder, {"--x", "caf\xc3\xa9"}, "/work/here");
    ASSERT_TRUE(second) << second.error();
    EXPECT_TRUE(std::holds_alternative<Forwarded>(*second));
    // Blocks until set_value; if the callback is never called, the test hangs rather than fails.
    auto [args, cwd] = received.get_future().get();
    EXPECT_EQ(args, (std::vector<std::string>{"--x", "caf\xc3\xa9"}));
    EXPECT_EQ(cwd, "/work/here");

    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // Only the permission bits are compared: 0700 means read, write and search for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, TheNextStartAfterTheRunningCopyEndsIsTheFirstAgain) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    {
        // The claim's value is destroyed at the end of this block, so the guard no longer runs.
        auto first = claim_single_instance(id, folder, {}, "/");
        ASSERT_TRUE(first);
    }
    // A socket file left behind (as after a crash) does not count as a running copy.
    test_support::write_file(folder / (std::string(id) + ".sock"), "");
    // The leftover socket has no listener behind it, so this claim must become the guard instead
    // of forwarding.
    auto again = claim_single_instance(id, folder, {}, "/");
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*again));
}

TEST(SingleInstance, RefusesFoldersThatOthersCanReachAndBadIdentifiers) {
    test_support::TempFolder temp;
    auto open_folder = temp.path() / "open";
    std::filesystem::create_directory(open_folder);
    // 0755 lets group and others read and enter the folder, so it must be refused.
    chmod(open_folder.c_str(), 0755);
    auto link = temp.path() / "link";
    auto target = temp.path() / "target";
    std::filesystem::create_directory(target);
    chmod(target.c_str(), 0700);
    // The target itself is private (0700), so the link is refused for being a link, not for its
    // mode.
    std::filesystem::create_directory_symlink(target, link);

    for (const auto& folder : {open_folder, link}) {
        SCOPED_TRACE(folder);
        auto claim = claim_single_instance(id, folder, {}, "/");
        ASSERT_FALSE(claim);
        // The refusal is identified by its message text, so both cases must report "is not a
        // private folder".
        EXPECT_NE(claim.error().find("is not a private folder"), std::string::npos);
    }
    // Empty, parent-relative, slash-containing and dot-leading identifiers are each rejected.
    for (const char* bad : {"", "../x", "a/b", ".hidden"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(claim_single_instance(bad, temp.path() / "run", {}, "/"));
    }
}

// Returns the guard, or null when the claim failed or forwarded to a running copy.
std::unique_ptr<InstanceGuard> first_copy(const std::filesystem::path& folder) {
    auto claim = claim_single_instance(id, folder, {}, "/");
    if (!claim || !std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claim)) {
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<InstanceGuard>>(*claim));
}

using Received = std::promise<std::pair<std::vector<std::string>, std::string>>;

// Captures the promise by reference, so the caller's promise must outlive every use of the
// callback.
void listen_into(InstanceGuard& guard, Received& received) {
    guard.listen([&received](std::vector<std::string> args, std::string cwd) {
        received.set_value({std::move(args), std::move(cwd)});
    });
}

// A launch made while the guard passes from one copy to the next waits for the next and
// reaches it; nothing in between finds the guard free.
TEST(SingleInstance, AGuardPassedOnKeepsLaterLaunchesForTheCopyThatTakesItOver) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    auto first = first_copy(folder);
    ASSERT_TRUE(first);
    // pass_on hands out the lock and listener handles; once the guard is gone, the socket file
    // must still be there for the next copy.
    InstanceHandles handles = first->pass_on();
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / (std::string(id) + ".sock")));

    // The later launch runs on its own thread because it blocks until some copy answers.
    auto later = std::async(std::launch::async,
                            [&] { return claim_single_instance(id, folder, {"--later"}, "/l"); });
    // A timeout after 200 ms shows that the claim is waiting, not that it failed.
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "it waits for an answer";
    // Adopting the passed handles makes a new guard; only then does the waiting claim finish as
    // Forwarded.
    auto next = adopt_single_instance(id, folder, std::move(handles));
    ASSERT_TRUE(next) << next.error();
    auto handed = later.get();
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_TRUE(std::holds_alternative<Forwarded>(*handed));
    // Answered from the start on, it reaches the callback once there is one.
    Received received;
    listen_into(**next, received);
    EXPECT_EQ(received.get_future().get().first, std::vector<std::string>{"--later"});
}

// Every handle set below must be refused, so that only the running guard's own lock and socket can
// be adopted.
TEST(SingleInstance, OnlyTheGuardItselfCanBeTakenOver) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    auto first = first_copy(folder);
    ASSERT_TRUE(first);
    const auto lock_path = folder / (std::string(id) + ".lock");
    struct Case {
        const char* name;
        std::function<InstanceHandles()> handles;
    };
    const auto opened = [](const std::filesystem::path& path) {
        return UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    };
    test_support::write_file(temp.path() / "other", "");
    for (const Case& c : {
             Case{"nothing", [] { return InstanceHandles{}; }},
             // The lock file, but another open of it, which the running copy's lock refuses.
             Case{"the lock file opened anew",
                  [&] {
                      // A real listener from a guard in another folder, so the lock is the only
                      // wrong part.
                      auto passed = first_copy(temp.path() / "elsewhere")->pass_on();
                      return InstanceHandles{opened(lock_path), std::move(passed.listener)};
                  }},
             Case{"another file",
                  [&] {
                      auto passed = first_copy(temp.path() / "elsewhere2")->pass_on();
                      return InstanceHandles{opened(temp.path() / "other"),
                                             std::move(passed.listener)};
                  }},
         }) {
        SCOPED_TRACE(c.name);
        // The handles are built here, inside the loop, so each case makes its own guard elsewhere.
        EXPECT_FALSE(adopt_single_instance(id, folder, c.handles()));
    }
    // The right lock with the socket of another folder's guard.
    auto passed = first->pass_on();
    auto other = first_copy(temp.path() / "third")->pass_on();
    EXPECT_FALSE(
        adopt_single_instance(id, folder, {std::move(passed.lock), std::move(other.listener)}));
}

// The copy that ends may let go of its socket a moment before its lock.
TEST(SingleInstance, ALaunchWhileTheLastCopyLetsGoBecomesTheRunningCopy) {
    test_support::TempFolder temp;
    auto folder = temp.path() / "run";
    {
        auto first = first_copy(folder);
        ASSERT_TRUE(first);
    }
    // Opening the lock file and taking an exclusive flock stands for a copy that still holds its
    // lock.
    UniqueFd held(::open((folder / (std::string(id) + ".lock")).c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    auto later =
        std::async(std::launch::async, [&] { return claim_single_instance(id, folder, {}, "/"); });
    // While the lock is held, the claim cannot decide and keeps waiting.
    EXPECT_EQ(later.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Closing the descriptor drops the flock, so the waiting claim can take the guard.
    held.reset();
    auto claimed = later.get();
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*claimed));
}

} // namespace
} // namespace pilloscope::platform
