#pragma once
// Builders for a home folder as the status list sees it: loop projects with dated logs, live
// sessions backed by real child processes, transcripts and git repositories. Shared by the
// whole-system test and the benchmark; free of any test framework.

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/json_reader.hpp"
#include "pilloscope/base/local_time.hpp"
#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"
#include "pilloscope/sessions/process_starts.hpp"
#include "pilloscope/sessions/transcripts.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include <pilloscope/test_support/file_contents.hpp>

extern char** environ;

namespace pilloscope::world {

using Clock = std::chrono::system_clock;

// A `sleep` child that lives until this object goes away; then it is killed and reaped.
class ChildProcess {
public:
    explicit ChildProcess(int seconds = 600) {
        const std::string arg = std::to_string(seconds);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>(arg.c_str()), nullptr};
        if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("cannot start sleep");
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    [[nodiscard]] std::int64_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

inline std::int64_t millis(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The system clock now, cut to whole seconds, so that minutes derived from "now minus x"
// come out whole however long the reader takes (under a minute).
inline Clock::time_point whole_second_now() {
    return std::chrono::floor<std::chrono::seconds>(Clock::now());
}

// "[HH:MM:SS] " of a moment in local time, as the loop runner stamps its lines.
inline std::string stamp(Clock::time_point t) {
    const TimeOfDay day = time_of_day(to_local(t));
    return fmt::format("[{:02}:{:02}:{:02}] ", day.seconds / 3600, day.seconds / 60 % 60,
                       day.seconds % 60);
}

// Sets the modification time of `root` and of everything below it, links not followed.
inline void set_tree_mtime(const std::filesystem::path& root, Clock::time_point t) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(t);
    const timespec when{static_cast<time_t>(secs.time_since_epoch().count()),
                        static_cast<long>((t - secs).count())};
    const timespec times[2] = {when, when};
    auto touch = [&](const std::filesystem::path& p) {
        ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        touch(entry.path());
    }
    touch(root);
}

struct SessionRecord {
    std::int64_t pid = 0;
    std::string session_id;
    std::string cwd;
    std::string status;
    std::int64_t status_updated_at = 0;
    std::int64_t started_at = 0;
};

// What the assistant records as procStart on Linux: the kernel's start ticks of the process.
inline std::string proc_start_ticks(std::int64_t pid) {
    const auto stat = read_file_bytes(fmt::format("/proc/{}/stat", pid));
    const auto ticks = stat ? stat_start_ticks(*stat) : std::nullopt;
    if (!ticks) {
        throw std::runtime_error("no start ticks in /proc");
    }
    return *ticks;
}

// ~/.claude/sessions/<pid>.json as the assistant writes it on Linux.
inline void write_session(const std::filesystem::path& home, const SessionRecord& r) {
    Json j = Json::object();
    j["pid"] = r.pid;
    j["sessionId"] = r.session_id;
    j["cwd"] = r.cwd;
    j["startedAt"] = r.started_at;
    j["procStart"] = proc_start_ticks(r.pid);
    j["version"] = "2.1.348";
    j["kind"] = "interactive";
    j["entrypoint"] = "cli";
    j["status"] = r.status;
    j["updatedAt"] = r.status_updated_at;
    j["statusUpdatedAt"] = r.status_updated_at;
    test_support::write_file(home / ".claude" / "sessions" / fmt::format("{}.json", r.pid),
                             dump_compact(j));
}

inline std::filesystem::path transcript_file(const std::filesystem::path& home,
                                             const SessionRecord& r) {
    return home / ".claude" / "projects" / project_folder_name(r.cwd) / (r.session_id + ".jsonl");
}

// Runs git in `folder` with a fixed identity and no user or system configuration.
inline void git(const std::filesystem::path& folder, std::vector<std::string> args) {
    std::vector<std::string> argv = {"git",
                                     "-C",
                                     folder.string(),
                                     "-c",
                                     "user.name=Test",
                                     "-c",
                                     "user.email=test@example.invalid",
                                     "-c",
                                     "init.defaultBranch=main"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.environment = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    const auto r = run_program(argv, options);
    if (!r || !r->succeeded()) {
        throw std::runtime_error("git failed: " + (r ? r->err : r.error()));
    }
}

// A repository in `folder` with one commit pushed to a bare upstream beside it and
// `unpushed` more commits on top. Returns the first commit's hash.
inline std::string make_repository(const std::filesystem::path& folder,
                                   const std::filesystem::path& upstream, int unpushed) {
    std::filesystem::create_directories(folder);
    git(folder, {"init", "-q"});
    git(folder, {"add", "-A"});
    git(folder, {"commit", "-q", "-m", "start"});
    ProcessOptions options;
    const auto head = run_program({"git", "-C", folder.string(), "rev-parse", "HEAD"}, options);
    git(folder, {"init", "-q", "--bare", upstream.string()});
    git(folder, {"remote", "add", "origin", upstream.string()});
    git(folder, {"push", "-q", "-u", "origin", "main"});
    for (int i = 0; i < unpushed; ++i) {
        test_support::write_file(folder / fmt::format("work{}.txt", i), "work\n");
        git(folder, {"add", "-A"});
        git(folder, {"commit", "-q", "-m", fmt::format("work {}", i)});
    }
    return head ? std::string(trim(head->out)) : std::string();
}

} // namespace pilloscope::world
