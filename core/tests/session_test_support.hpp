#pragma once
// Helpers for the session tests: real child processes, explicit file times and a stand-in ps.

#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

extern char** environ;

namespace pilloscope::test_support {

// Sets a file's modification time in milliseconds since the epoch (links not followed).
inline void set_mtime_ms(const std::filesystem::path& path, std::int64_t ms) {
    const timespec t{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
    const timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A real process (`sleep 30` unless told otherwise), killed and reaped when it goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv = {"sleep", "30"}) {
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    [[nodiscard]] std::int64_t pid() const { return pid_; }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// What the real ps prints as a process's start with TZ=UTC, as the assistant would record it.
inline std::string ps_lstart(std::int64_t pid) {
    ProcessOptions options;
    options.environment = {{"TZ", "UTC"}};
    const auto r = run_program({"ps", "-o", "lstart=", "-p", std::to_string(pid)}, options);
    return r ? std::string(trim(r->out)) : std::string{};
}

// The 22nd field of /proc/<pid>/stat, which the assistant records on Linux.
inline std::string proc_ticks(std::int64_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto rest = stat.substr(stat.rfind(')') + 2);
    std::size_t at = 0;
    for (int field = 3; field < 22; ++field) {
        at = rest.find(' ', at) + 1;
    }
    return rest.substr(at, rest.find(' ', at) - at);
}

// Puts a folder holding an executable `ps` with the given script in front of PATH, or with an
// empty script, a PATH on which ps cannot be found at all. Restores PATH when it goes.
class StandInPs {
public:
    StandInPs(const std::filesystem::path& folder, const std::string& script) {
        std::filesystem::create_directories(folder);
        if (!script.empty()) {
            const auto ps = folder / "ps";
            write_file(ps, "#!/bin/sh\n" + script + "\n");
            std::filesystem::permissions(ps, std::filesystem::perms::owner_all);
        }
        const char* old = std::getenv("PATH");
        path_.emplace("PATH", script.empty() ? folder.string()
                                             : folder.string() + ":" + (old != nullptr ? old : ""));
    }

private:
    std::optional<EnvOverride> path_;
};

} // namespace pilloscope::test_support
