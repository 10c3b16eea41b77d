/*
 * Runs test work as the user nobody when the tests run as the superuser. as_nobody forks; the
 * child drops to nobody's group and then its user, runs the work, and sends the outcome through a
 * pipe. The parent reads the pipe to its end before reaping the child. The other helpers open
 * folders for search and hand a tree to that user.
 */
#include "support/ordinary_user.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace pilloscope::test_support {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody_uid = 65534;
constexpr gid_t nobody_gid = 65534;

std::optional<std::string> as_nobody(const std::function<std::optional<std::string>()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // A marker first, so that success (nothing after it) differs from a child that died.
        std::string answer = "-could not become nobody";
        // setgid must come first, because after setuid the process may no longer change its group.
        if (::setgid(nobody_gid) == 0 && ::setuid(nobody_uid) == 0) {
            const auto error = work();
            answer = error ? "-" + *error : "+";
        }
        (void)!::write(ends[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (answer == "+") {
        return std::nullopt;
    }
    // "+" means success and "-text" a failure. An empty answer means the child ended without
    // writing anything.
    return answer.empty() ? "the child process ended without an answer" : answer.substr(1);
}

} // namespace

std::optional<std::string>
as_ordinary_user(const std::function<std::optional<std::string>()>& work) {
    return ::geteuid() == 0 ? as_nobody(work) : work();
}

void open_folders(const fs::path& folder, const fs::path& above) {
    // Also stops at a path with no relative part, such as "/" or an empty path, so the walk ends
    // even when above is not an ancestor of folder.
    for (fs::path at = folder; at != above && at.has_relative_path(); at = at.parent_path()) {
        fs::permissions(at, fs::perms(0755));
    }
}

void give_to_ordinary_user(const fs::path& top) {
    if (::geteuid() != 0) {
        return;
    }
    // lchown changes links themselves rather than their targets, and the directory iterator does
    // not follow links into other folders by default.
    ASSERT_EQ(::lchown(top.c_str(), nobody_uid, nobody_gid), 0) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody_uid, nobody_gid), 0) << entry.path();
    }
}

} // namespace pilloscope::test_support
