#pragma once
// Helpers for tests that build real loop project folders: git through the process runner and
// explicit modification times.

#include "pilloscope/base/local_time.hpp"
#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <pilloscope/test_support/file_contents.hpp>

namespace pilloscope::test_support {

// Runs git in `folder` and returns its trimmed output; a failure fails the test.
inline std::string run_git(const std::filesystem::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", folder.string()});
    const auto result = run_program(args);
    if (!result || !result->succeeded()) {
        ADD_FAILURE() << "git failed: " << args[3] << " "
                      << (result ? result->err : result.error());
        return {};
    }
    return std::string(trim(result->out));
}

// Under TZ=UTC a local date and time is also the moment in Unix seconds.
inline void set_mtime(const std::filesystem::path& path, LocalDateTime at) {
    const timespec times[2] = {{at.seconds, at.nanos}, {at.seconds, at.nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline void write_file(const std::filesystem::path& path, std::string_view content,
                       LocalDateTime mtime) {
    write_file(path, content);
    set_mtime(path, mtime);
}

// A git repository with an upstream (a bare repository beside it): the first commit holds
// `start_progress` as PROGRESS.md and is pushed; two more commits (the second one changing
// PROGRESS.md to `progress`) stay unpushed. Returns the first commit's id.
inline std::string make_repository(const std::filesystem::path& folder,
                                   std::string_view start_progress, std::string_view progress) {
    const auto parent = folder.parent_path();
    const auto upstream = folder.string() + "-upstream.git";
    std::filesystem::create_directories(folder);
    run_git(parent, {"init", "-q", "--bare", upstream});
    run_git(folder, {"init", "-q", "-b", "main"});
    run_git(folder, {"config", "user.name", "Loop Test"});
    run_git(folder, {"config", "user.email", "loop@example.invalid"});
    run_git(folder, {"config", "commit.gpgsign", "false"});
    write_file(folder / "PROGRESS.md", start_progress);
    run_git(folder, {"add", "PROGRESS.md"});
    run_git(folder, {"commit", "-q", "-m", "Plan"});
    const std::string start = run_git(folder, {"rev-parse", "HEAD"});
    run_git(folder, {"remote", "add", "origin", upstream});
    run_git(folder, {"push", "-q", "-u", "origin", "main"});
    write_file(folder / "PROGRESS.md", progress);
    run_git(folder, {"commit", "-q", "-am", "Tick items"});
    write_file(folder / "src" / "main.c", "int main(void) { return 0; }\n");
    run_git(folder, {"add", "src/main.c"});
    run_git(folder, {"commit", "-q", "-m", "Add main"});
    return start;
}

} // namespace pilloscope::test_support
