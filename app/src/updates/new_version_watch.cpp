#include "updates/new_version_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include <pilloscope/posix/child_process.hpp>

namespace pilloscope {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the wait looks whether the child has ended meanwhile; the pipe wakes it at once.
constexpr milliseconds child_check{50};
// Between SIGTERM and SIGKILL for a child that is not up in time.
constexpr milliseconds term_grace{3000};
// How long a child that closed the pipe without the byte has to end, so that its end says how
// it failed; one that lives on has closed it itself.
constexpr milliseconds close_grace{1000};
// How long a new version that was passed an ending signal has to end before it is ended.
constexpr milliseconds passed_on_grace{5000};
// What read_ready gives besides a byte.
constexpr int nothing_yet = -1;
constexpr int pipe_end = -2;
constexpr int told_to_end = -3;

// The write end of the pipe on which the ending signals that reach the watching copy are
// written, for the watch to read; -1 while none is watched.
volatile sig_atomic_t signal_pipe = -1;
volatile sig_atomic_t signal_taken = 0;

void on_ending_signal(int signal) {
    const int saved = errno;
    signal_taken = signal;
    if (signal_pipe >= 0) {
        const char byte = 's';
        (void)!::write(signal_pipe, &byte, 1);
    }
    errno = saved;
}

// While it lives, SIGTERM, SIGINT and SIGHUP reach the watch through a pipe, in place of the
// event loop's own handling (which no longer runs): any thread may take them.
class EndingSignals {
public:
    EndingSignals() {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        read_.reset(ends[0]);
        write_.reset(ends[1]);
        signal_taken = 0;
        signal_pipe = write_.get();
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ::sigaction(signal, &action, nullptr);
        }
    }
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;
    ~EndingSignals() {
        // A signal after the watch ends this copy as it ends anyway.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ::sigaction(signal, &action, nullptr);
        }
        signal_pipe = -1;
    }
    [[nodiscard]] int fd() const { return read_.get(); }

private:
    UniqueFd read_;
    UniqueFd write_;
};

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

// One byte from the pipe, pipe_end at its end, told_to_end when an ending signal came (read
// from `signals`), nothing_yet when none came within `wait`.
int read_ready(int fd, milliseconds wait, int signals = -1) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(entries, signals >= 0 ? 2 : 1, static_cast<int>(wait.count())) <= 0) {
        return nothing_yet;
    }
    if ((entries[1].revents & POLLIN) != 0) {
        char drained[16];
        while (::read(signals, drained, sizeof(drained)) > 0) {
        }
        return told_to_end;
    }
    unsigned char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1 ? byte : pipe_end;
}

// What the watch has heard from the child so far.
struct Heard {
    bool up = false;
    bool ending = false;
};

void take(Heard& heard, int byte) {
    if (byte == ending_byte) {
        heard.ending = true;
    } else if (!heard.up) {
        heard.up = byte == up_byte;
    }
}

// Passes the ending signal this copy was given on to the child and waits a short while for it
// to end, then ends it.
WatchEnd pass_on_end(pid_t pid) {
    ::kill(pid, signal_taken != 0 ? static_cast<int>(signal_taken) : SIGTERM);
    const auto deadline = Clock::now() + passed_on_grace;
    while (Clock::now() < deadline) {
        if (ended_status(pid)) {
            return WatchEnd::told_to_end;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    end_child(pid);
    return WatchEnd::told_to_end;
}

// Watches the child `pid`, whose only pipe writer it is, as start_and_watch says.
std::expected<WatchEnd, StartFailure> watch(pid_t pid, int pipe, WatchLimits limits,
                                            const std::function<void()>& on_up) {
    const EndingSignals signals;
    Heard heard;
    bool pipe_open = true;
    auto deadline = Clock::now() + limits.up;
    std::optional<Clock::time_point> closed_at;
    // The sign of life asked for and not yet given, and when the next is due.
    std::optional<Clock::time_point> asked_at;
    Clock::time_point next_ask{};
    for (;;) {
        const auto now = Clock::now();
        if (heard.up && asked_at && now >= *asked_at + limits.answer) {
            end_child(pid);
            return std::unexpected(StartFailure{
                StartFailure::Kind::hung, 0,
                std::chrono::duration_cast<std::chrono::seconds>(limits.answer), true});
        }
        if (heard.up && pipe_open && !asked_at && now >= next_ask && now < deadline) {
            const char byte = asking_byte;
            if (::send(pipe, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                asked_at = now;
            }
        }
        if (now >= deadline && !(heard.up && asked_at)) {
            if (heard.up) {
                return WatchEnd::passed;
            }
            end_child(pid);
            return std::unexpected(
                StartFailure{StartFailure::Kind::timed_out, 0,
                             std::chrono::duration_cast<std::chrono::seconds>(limits.up)});
        }
        if (!heard.up && closed_at && now >= *closed_at + close_grace) {
            end_child(pid);
            return std::unexpected(StartFailure{StartFailure::Kind::closed, 0, {}});
        }
        // Past the deadline only an answer is awaited.
        const milliseconds wait =
            now >= deadline
                ? child_check
                : std::min(std::chrono::duration_cast<milliseconds>(deadline - now), child_check);
        const int got = read_ready(pipe_open ? pipe : -1, wait, signals.fd());
        if (got == told_to_end) {
            return pass_on_end(pid);
        }
        if (got == pipe_end) {
            pipe_open = false;
            closed_at = Clock::now();
        } else if (got == answer_byte) {
            asked_at.reset();
            next_ask = Clock::now() + limits.ask_every;
        } else if (got != nothing_yet) {
            const bool was_up = heard.up;
            take(heard, got);
            if (heard.ending) {
                // Its end is its own: it is reaped by whoever becomes its parent.
                return WatchEnd::quit;
            }
            if (heard.up && !was_up) {
                deadline = Clock::now() + limits.probation;
                next_ask = Clock::now() + limits.ask_every;
                if (on_up) {
                    on_up();
                }
            }
        }
        if (const auto status = ended_status(pid)) {
            // Bytes written just before the end still count.
            for (int late = 0; pipe_open && (late = read_ready(pipe, milliseconds(0))) >= 0;) {
                take(heard, late);
            }
            if (heard.ending) {
                return WatchEnd::quit;
            }
            StartFailure failure = ended(*status);
            failure.after_up = heard.up;
            return std::unexpected(failure);
        }
    }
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
    case StartFailure::Kind::closed:
        return "it closed its ready pipe without saying that it was up";
    case StartFailure::Kind::hung:
        return fmt::format("it stopped answering (none within {} s)", failure.limit.count());
    case StartFailure::Kind::not_started:
        break;
    }
    return fmt::format("it could not be started ({})", ::strerror(failure.code));
}

std::expected<WatchEnd, StartFailure> start_and_watch(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      WatchLimits limits,
                                                      const platform::InstanceHandles& guard,
                                                      const std::function<void()>& on_up) {
    const auto failed = [](int error) {
        return std::unexpected(StartFailure{StartFailure::Kind::not_started, error, {}});
    };
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return failed(errno);
    }
    const UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // Both ends are close-on-exec, so no other program this process starts meanwhile holds
    // the pipe. The child gets its descriptors from copies above the numbers they take, so
    // that no copy lands on one still to be copied, and nothing else: the web engine opens
    // some without close-on-exec.
    const bool with_guard = guard.lock && guard.listener;
    std::vector<std::pair<UniqueFd, int>> given;
    const auto give = [&given](int fd, int number) {
        UniqueFd above(::fcntl(fd, F_DUPFD_CLOEXEC, child_listener_fd + 1));
        given.emplace_back(std::move(above), number);
        return static_cast<bool>(given.back().first);
    };
    if (!give(write_end.get(), child_ready_fd) ||
        (with_guard && (!give(guard.lock.get(), child_lock_fd) ||
                        !give(guard.listener.get(), child_listener_fd)))) {
        return failed(errno);
    }
    SpawnActions actions;
    for (const auto& [fd, number] : given) {
        posix_spawn_file_actions_adddup2(actions.get(), fd.get(), number);
    }
    posix_spawn_file_actions_addclosefrom_np(actions.get(), given.back().second + 1);
    const EnvChange changes[] = {
        {ready_fd_variable, std::to_string(child_ready_fd)},
        {instance_fds_variable,
         with_guard ? std::optional(instance_fds_value(child_lock_fd, child_listener_fd))
                    : std::nullopt},
        {carried_notice_variable, std::nullopt}};
    auto env = environment_with(changes);
    auto argv_texts = args.empty() ? std::vector<std::string>{program.string()} : args;
    auto argv = argv_pointers(argv_texts);
    auto envp = argv_pointers(env);
    // It starts as a fresh launch would, no signal ignored, but with the ending signals held
    // back until it has said how it takes them (ReadySignal::from_environment): one that comes
    // while it loads is a quit all the same, never a failed start.
    SpawnAttributes attributes;
    sigset_t held;
    sigset_t all;
    sigemptyset(&held);
    for (int ending : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&held, ending);
    }
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes.get(), &held);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                      argv.data(), envp.data());
    // From here on only the child holds the write end, so that its end, or its closing the
    // pipe, is seen at once.
    given.clear();
    write_end.reset();
    if (spawned != 0) {
        return failed(spawned);
    }
    return watch(pid, read_end.get(), limits, on_up);
}

} // namespace pilloscope
