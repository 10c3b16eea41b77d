#include "updates/handover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace pilloscope {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the wait looks whether the child has ended meanwhile; the pipe wakes it at once.
constexpr milliseconds child_check{50};
// Between SIGTERM and SIGKILL for a child that is not up in time.
constexpr milliseconds term_grace{3000};
// Longer than any notice this program writes; a larger value is not ours.
constexpr std::size_t notice_limit = 4096;

// The environment with `name` removed and, when given, set to `value`.
std::vector<std::string> environment_with(std::string_view name,
                                          std::optional<std::string_view> value,
                                          std::string_view also_removed) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto key = entry.substr(0, entry.find('='));
        if (key != name && key != also_removed) {
            env.emplace_back(entry);
        }
    }
    if (value) {
        env.push_back(fmt::format("{}={}", name, *value));
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

StartFailure ended(int status) {
    if (WIFSIGNALED(status)) {
        return {StartFailure::Kind::signalled, WTERMSIG(status), {}};
    }
    return {StartFailure::Kind::exited, WEXITSTATUS(status), {}};
}

// The child's status once it has ended, nothing while it runs.
std::optional<int> ended_status(pid_t pid) {
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid) {
        return status;
    }
    return std::nullopt;
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void end_child(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + term_grace;
    while (Clock::now() < deadline) {
        if (ended_status(pid)) {
            return;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    (void)reap(pid);
}

// One byte from the pipe: 1 the byte, 0 its end, -1 nothing yet.
int read_ready(int fd, milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) {
        return -1;
    }
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1 ? 1 : 0;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A write end of a pipe that this process holds, or -1.
int pipe_write_end(std::string_view text) {
    if (!all_digits(text)) {
        return -1;
    }
    const int fd = std::atoi(std::string(text).c_str());
    struct stat info {};
    if (fd <= STDERR_FILENO || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode) ||
        (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY) {
        return -1;
    }
    return fd;
}

std::optional<std::string> take_variable(std::string_view name) {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    std::optional<std::string> taken = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(key.c_str());
    return taken;
}

} // namespace

std::string describe(const StartFailure& failure) {
    switch (failure.kind) {
    case StartFailure::Kind::exited:
        return fmt::format("it ended with exit status {}", failure.code);
    case StartFailure::Kind::signalled:
        if (const char* name = ::sigabbrev_np(failure.code)) {
            return fmt::format("it was ended by signal SIG{}", name);
        }
        return fmt::format("it was ended by signal {}", failure.code);
    case StartFailure::Kind::timed_out:
        return fmt::format("it was not up within {} s", failure.limit.count());
    case StartFailure::Kind::not_started:
        break;
    }
    return fmt::format("it could not be started ({})", ::strerror(failure.code));
}

std::expected<void, StartFailure> start_and_wait_until_up(const std::filesystem::path& program,
                                                          const std::vector<std::string>& args,
                                                          milliseconds limit) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return std::unexpected(StartFailure{StartFailure::Kind::not_started, errno, {}});
    }
    const UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    // Both ends are close-on-exec, so no other program this process starts meanwhile holds
    // the pipe; only the child gets the write end, at a number of its own, by dup2.
    const int child_fd = write_end.get() == 3 ? 4 : 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), child_fd);
    auto env =
        environment_with(ready_fd_variable, std::to_string(child_fd), carried_notice_variable);
    auto argv_texts = args.empty() ? std::vector<std::string>{program.string()} : args;
    auto argv = pointers(argv_texts);
    auto envp = pointers(env);
    // It starts as a fresh launch would: no signal held back, none ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::unexpected(StartFailure{StartFailure::Kind::not_started, spawned, {}});
    }

    const auto deadline = Clock::now() + limit;
    bool pipe_open = true;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds(0)) {
            end_child(pid);
            return std::unexpected(
                StartFailure{StartFailure::Kind::timed_out, 0,
                             std::chrono::duration_cast<std::chrono::seconds>(limit)});
        }
        const milliseconds wait = std::min(left, child_check);
        if (pipe_open) {
            const int got = read_ready(read_end.get(), wait);
            if (got == 1) {
                return {};
            }
            // Its end without the byte: the child closed it or died; which one, waitpid says.
            pipe_open = got != 0;
        } else {
            std::this_thread::sleep_for(wait);
        }
        if (const auto status = ended_status(pid)) {
            // A byte written just before the end still counts.
            if (pipe_open && read_ready(read_end.get(), milliseconds(0)) == 1) {
                return {};
            }
            return std::unexpected(ended(*status));
        }
    }
}

ReadySignal ReadySignal::from_environment() {
    ReadySignal signal;
    const auto value = take_variable(ready_fd_variable);
    const int fd = value ? pipe_write_end(*value) : -1;
    if (fd < 0) {
        return signal;
    }
    // Not to be inherited by what this program starts: only its end may end the wait.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    signal.pipe_.reset(fd);
    const long waiter = ::syscall(SYS_pidfd_open, ::getppid(), 0);
    if (waiter >= 0) {
        signal.waiter_.reset(static_cast<int>(waiter));
        ::fcntl(signal.waiter_.get(), F_SETFD, FD_CLOEXEC);
    }
    return signal;
}

void ReadySignal::send() {
    if (!pipe_) {
        return;
    }
    // A waiter that is gone must not end this program with SIGPIPE: the signal is held back
    // on this thread and, when the write raised it, taken before it is let through again.
    sigset_t pipe_only;
    sigset_t before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    const char byte = 'u';
    ssize_t wrote = 0;
    while ((wrote = ::write(pipe_.get(), &byte, 1)) < 0 && errno == EINTR) {
    }
    if (wrote < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        (void)::sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pipe_.reset();
}

void ReadySignal::wait_for_waiter(milliseconds limit) const {
    if (!waiter_) {
        return;
    }
    pollfd entry{waiter_.get(), POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
}

std::optional<std::string> take_carried_notice() {
    auto notice = take_variable(carried_notice_variable);
    if (!notice || notice->empty() || notice->size() > notice_limit) {
        return std::nullopt;
    }
    return notice;
}

std::string exec_with_notice(const std::filesystem::path& program,
                             const std::vector<std::string>& args, std::string_view notice) {
    auto env = environment_with(carried_notice_variable, notice, ready_fd_variable);
    auto argv_texts = args.empty() ? std::vector<std::string>{program.string()} : args;
    auto argv = pointers(argv_texts);
    auto envp = pointers(env);
    ::execve(program.c_str(), argv.data(), envp.data());
    return fmt::format("could not start {}: {}", program.string(), ::strerror(errno));
}

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return args;
}

} // namespace pilloscope
