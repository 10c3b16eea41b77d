#include "updates/new_version_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The ready pipe of a new version until its event loop takes the ending signals over; -1
// when none.
volatile sig_atomic_t early_pipe = -1;

// An ending signal before the event loop handles them: the new version says that it ends on
// purpose and ends, as its Quit would; nothing of it needs tearing down yet.
void on_early_ending_signal(int) {
    if (early_pipe >= 0) {
        const char byte = ending_byte;
        (void)!::write(early_pipe, &byte, 1);
    }
    ::_exit(0);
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

// A variable of the environment to set (a value) or remove (nothing).
struct Change {
    std::string_view name;
    std::optional<std::string> value;
};

// This process's environment with `changes` made.
std::vector<std::string> environment_with(std::initializer_list<Change> changes) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto key = entry.substr(0, entry.find('='));
        if (std::none_of(changes.begin(), changes.end(),
                         [key](const Change& change) { return change.name == key; })) {
            env.emplace_back(entry);
        }
    }
    for (const auto& change : changes) {
        if (change.value) {
            env.push_back(fmt::format("{}={}", change.name, *change.value));
        }
    }
    return env;
}

// The variable's value for `guard`: its lock's and its socket's numbers, as `lock` and
// `listener` say; nothing for an empty guard.
std::optional<std::string> guard_numbers(const platform::InstanceHandles& guard, int lock,
                                         int listener) {
    if (!guard.lock || !guard.listener) {
        return std::nullopt;
    }
    return fmt::format("{},{}", lock, listener);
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

// Writes one byte; a reader that is gone must not end this program with SIGPIPE: the signal
// is held back on this thread and, when the write raised it, taken before it is let through
// again.
void write_byte(int fd, char byte) {
    sigset_t pipe_only;
    sigset_t before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    ssize_t wrote = 0;
    while ((wrote = ::write(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (wrote < 0 && errno == EPIPE) {
        const timespec now{0, 0};
        (void)::sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

void set_inherited(const platform::InstanceHandles& guard, bool inherited) {
    for (const UniqueFd* fd : {&guard.lock, &guard.listener}) {
        if (*fd) {
            ::fcntl(fd->get(), F_SETFD, inherited ? 0 : FD_CLOEXEC);
        }
    }
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A descriptor above the standard streams that this process holds, of the file type `type`
// (S_IFIFO, S_IFREG, S_IFSOCK), or -1.
int held_descriptor(std::string_view text, mode_t type) {
    if (!all_digits(text)) {
        return -1;
    }
    const int fd = std::atoi(std::string(text).c_str());
    struct stat info {};
    if (fd <= STDERR_FILENO || ::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != type) {
        return -1;
    }
    return fd;
}

// A write end of a pipe, or a stream socket, that this process holds, or -1.
int pipe_write_end(std::string_view text) {
    if (const int socket = held_descriptor(text, S_IFSOCK); socket >= 0) {
        int type = 0;
        socklen_t size = sizeof(type);
        return ::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM
                   ? socket
                   : -1;
    }
    const int fd = held_descriptor(text, S_IFIFO);
    return fd >= 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY ? fd : -1;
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [fd, number] : given) {
        posix_spawn_file_actions_adddup2(&actions, fd.get(), number);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, given.back().second + 1);
    auto env = environment_with(
        {{ready_fd_variable, std::to_string(child_ready_fd)},
         {instance_fds_variable, guard_numbers(guard, child_lock_fd, child_listener_fd)},
         {carried_notice_variable, std::nullopt}});
    auto argv_texts = args.empty() ? std::vector<std::string>{program.string()} : args;
    auto argv = pointers(argv_texts);
    auto envp = pointers(env);
    // It starts as a fresh launch would, no signal ignored, but with the ending signals held
    // back until it has said how it takes them (ReadySignal::from_environment): one that comes
    // while it loads is a quit all the same, never a failed start.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t held;
    sigset_t all;
    sigemptyset(&held);
    for (int ending : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&held, ending);
    }
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // From here on only the child holds the write end, so that its end, or its closing the
    // pipe, is seen at once.
    given.clear();
    write_end.reset();
    if (spawned != 0) {
        return failed(spawned);
    }
    return watch(pid, read_end.get(), limits, on_up);
}

std::shared_ptr<ReadySignal> ReadySignal::from_environment() {
    auto signal = std::make_shared<ReadySignal>();
    const auto value = take_variable(ready_fd_variable);
    const int fd = value ? pipe_write_end(*value) : -1;
    if (fd < 0) {
        return signal;
    }
    // Not to be inherited by what this program starts: only its end may end the wait.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    signal->pipe_.reset(fd);
    // From now until the event loop takes them (and for a start that never gets that far), an
    // ending signal is a quit that the waiting copy hears, never a failed start.
    early_pipe = fd;
    struct sigaction action {};
    action.sa_handler = on_early_ending_signal;
    sigemptyset(&action.sa_mask);
    sigset_t endings;
    sigemptyset(&endings);
    for (int ending : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(ending, &action, nullptr);
        sigaddset(&endings, ending);
    }
    // The copy that started this one held them back until now; one that came meanwhile is
    // taken here.
    ::sigprocmask(SIG_UNBLOCK, &endings, nullptr);
    const long waiter = ::syscall(SYS_pidfd_open, ::getppid(), 0);
    if (waiter >= 0) {
        signal->waiter_.reset(static_cast<int>(waiter));
        ::fcntl(signal->waiter_.get(), F_SETFD, FD_CLOEXEC);
    }
    return signal;
}

ReadySignal::~ReadySignal() {
    if (!pipe_ || early_pipe != pipe_.get()) {
        return;
    }
    early_pipe = -1;
    for (int ending : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(ending, nullptr, &current) == 0 &&
            current.sa_handler == on_early_ending_signal) {
            ::signal(ending, SIG_DFL);
        }
    }
}

bool ReadySignal::pending() const {
    std::lock_guard lock(mutex_);
    return pipe_ && !sent_;
}

void ReadySignal::send() {
    std::lock_guard lock(mutex_);
    if (!pipe_ || sent_) {
        return;
    }
    write_byte(pipe_.get(), up_byte);
    sent_ = true;
}

void ReadySignal::ending() {
    std::lock_guard lock(mutex_);
    if (pipe_) {
        write_byte(pipe_.get(), ending_byte);
        // The answering thread's copy keeps the socket open; the watcher must see the end.
        (void)::shutdown(pipe_.get(), SHUT_WR);
    }
    early_pipe = -1;
    pipe_.reset();
}

void ReadySignal::answer_questions(const std::function<bool(std::function<void()>)>& post) const {
    UniqueFd channel;
    {
        std::lock_guard lock(mutex_);
        if (!pipe_) {
            return;
        }
        // Its own copy, so that ending() may close the pipe meanwhile.
        channel.reset(::fcntl(pipe_.get(), F_DUPFD_CLOEXEC, 0));
    }
    struct stat info {};
    if (!channel || ::fstat(channel.get(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return;
    }
    const auto answer = std::make_shared<UniqueFd>(::fcntl(channel.get(), F_DUPFD_CLOEXEC, 0));
    for (;;) {
        char byte = 0;
        const ssize_t got = ::recv(channel.get(), &byte, 1, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        if (byte == asking_byte && !post([answer] {
                const char reply = answer_byte;
                (void)::send(answer->get(), &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            })) {
            return;
        }
    }
}

void ReadySignal::wait_for_waiter(milliseconds limit) const {
    if (!waiter_) {
        return;
    }
    pollfd entry{waiter_.get(), POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
}

std::optional<platform::InstanceHandles> take_handed_guard() {
    const auto value = take_variable(instance_fds_variable);
    const auto comma = value ? value->find(',') : std::string::npos;
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view text(*value);
    const int lock = held_descriptor(text.substr(0, comma), S_IFREG);
    const int listener = held_descriptor(text.substr(comma + 1), S_IFSOCK);
    if (lock < 0 || listener < 0) {
        return std::nullopt;
    }
    return platform::InstanceHandles{UniqueFd(lock), UniqueFd(listener)};
}

std::optional<std::string> take_carried_notice() {
    auto notice = take_variable(carried_notice_variable);
    if (!notice || notice->empty() || notice->size() > notice_limit) {
        return std::nullopt;
    }
    return notice;
}

std::string exec_with_notice(const std::filesystem::path& program,
                             const std::vector<std::string>& args, std::string_view notice,
                             const platform::InstanceHandles& guard) {
    auto env = environment_with(
        {{carried_notice_variable, std::string(notice)},
         {ready_fd_variable, std::nullopt},
         {instance_fds_variable, guard_numbers(guard, guard.lock.get(), guard.listener.get())}});
    auto argv_texts = args.empty() ? std::vector<std::string>{program.string()} : args;
    auto argv = pointers(argv_texts);
    auto envp = pointers(env);
    // Of what this copy holds only the guard goes on (the web engine opens descriptors
    // without close-on-exec).
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    set_inherited(guard, true);
    ::execve(program.c_str(), argv.data(), envp.data());
    const int error = errno;
    set_inherited(guard, false);
    return fmt::format("could not start {}: {}", program.string(), ::strerror(error));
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
