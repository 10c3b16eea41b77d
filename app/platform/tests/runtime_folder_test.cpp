/*
 * Tests choose_runtime_folder, which picks where one user's runtime files go. It takes
 * "pilloscope" under the folder named by the environment if that folder passes the checks, then
 * "pilloscope" under the session's per-uid folder, and otherwise "pilloscope-<uid>" under tmp.
 * ensure_private_folder makes a missing folder with mode 0700 and refuses an existing one that is
 * open to others or is a link. is_private_folder applies the same test without creating anything.
 */
#include <pilloscope/platform/runtime_folder.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

namespace pilloscope::platform {
namespace {

// Every launch of one user must find the same folder, whether or not its environment names
// the session's runtime folder.
TEST(RuntimeFolder, TheEnvironmentsFolderThenTheSessionsThenTmp) {
    test_support::TempFolder temp;
    const uid_t me = getuid();
    // The mode is set with chmod after the folder is made, since the mode of a newly made folder
    // is cut down by the umask.
    auto folder = [&](const std::string& name, mode_t mode) {
        auto path = temp.path() / name;
        std::filesystem::create_directories(path);
        chmod(path.c_str(), mode);
        return path;
    };
    auto xdg = folder("xdg", 0700);
    auto open_xdg = folder("open-xdg", 0777);
    auto group_writable = folder("group-xdg", 0770);
    auto readable = folder("readable-xdg", 0755);
    auto run_user = temp.path() / "run-user";
    folder("run-user/" + std::to_string(me), 0700);
    auto no_session = temp.path() / "no-session";
    test_support::write_file(temp.path() / "a-file", "");
    auto tmp = temp.path() / "tmp";

    struct Case {
        const char* name;
        std::optional<std::filesystem::path> xdg;
        std::filesystem::path run_user;
        uid_t uid;
        std::filesystem::path expected;
    };
    const auto session = run_user / std::to_string(me) / "pilloscope";
    const auto fallback = tmp / fmt::format("pilloscope-{}", me);
    // A folder given by the variable counts only if it is absolute, exists as a directory and has
    // no group or other write bit; read access for others (0755) is allowed. For uid me+1 even the
    // private xdg folder is passed over, because it belongs to another user, and the answer falls
    // through to tmp.
    const Case cases[] = {
        {"variable names a private folder", xdg, run_user, me, xdg / "pilloscope"},
        {"readable by others but not writable", readable, run_user, me, readable / "pilloscope"},
        {"variable unset: the session's folder", std::nullopt, run_user, me, session},
        {"variable writable by all", open_xdg, run_user, me, session},
        {"variable writable by the group", group_writable, run_user, me, session},
        {"variable names a missing folder", temp.path() / "missing", run_user, me, session},
        {"variable names a file", temp.path() / "a-file", run_user, me, session},
        {"variable is relative", "relative/dir", run_user, me, session},
        {"no session folder either", std::nullopt, no_session, me, fallback},
        {"another user's folders", xdg, run_user, me + 1,
         tmp / fmt::format("pilloscope-{}", me + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields in order: the variable's value, the uid, the parent of the per-uid session
        // folders, and the tmp parent.
        RuntimePlaces places{c.xdg, c.uid, c.run_user, tmp};
        EXPECT_EQ(choose_runtime_folder(places), c.expected);
    }
}

TEST(RuntimeFolder, TheSessionsFolderMustBeTheUsersOwnAndClosedToWriters) {
    test_support::TempFolder temp;
    const uid_t me = getuid();
    auto session = temp.path() / std::to_string(me);
    std::filesystem::create_directory(session);
    RuntimePlaces places{std::nullopt, me, temp.path(), temp.path() / "tmp"};
    // Any write bit for group or others rejects the session folder: 0777, 0722 and 0702 all lead
    // to the tmp fallback.
    for (mode_t mode : {0777, 0722, 0702}) {
        SCOPED_TRACE(mode);
        chmod(session.c_str(), mode);
        EXPECT_EQ(choose_runtime_folder(places), fallback_runtime_folder(places));
    }
    // A link to a good folder is the folder the session uses, as the variable would be.
    std::filesystem::remove(session);
    auto real = temp.path() / "real";
    std::filesystem::create_directory(real);
    chmod(real.c_str(), 0700);
    // A link to a 0700 folder is accepted as the session folder, although ensure_private_folder
    // below refuses a link.
    std::filesystem::create_directory_symlink(real, session);
    EXPECT_EQ(choose_runtime_folder(places), session / "pilloscope");
}

TEST(RuntimeFolder, PrivateFoldersAreMadeClosedAndOthersRefused) {
    test_support::TempFolder temp;
    auto made = temp.path() / "made";
    // The folder does not exist yet, so it is created, and with mode 0700 whatever the umask.
    ASSERT_TRUE(ensure_private_folder(made));
    EXPECT_TRUE(is_private_folder(made));
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto open_folder = temp.path() / "open";
    std::filesystem::create_directory(open_folder);
    chmod(open_folder.c_str(), 0755);
    auto link = temp.path() / "link";
    std::filesystem::create_directory_symlink(made, link);
    // 0755 is refused here although choose_runtime_folder accepts a variable folder with that
    // mode; a link is refused even when it points to a private folder.
    for (const auto& bad : {open_folder, link}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_private_folder(bad));
        auto refused = ensure_private_folder(bad);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("is not a private folder"), std::string::npos);
    }
    // A path that does not exist is not private.
    EXPECT_FALSE(is_private_folder(temp.path() / "missing"));
}

} // namespace
} // namespace pilloscope::platform
