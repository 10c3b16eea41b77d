#include "updates/handed_on.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "updates/handover_wire.hpp"

namespace pilloscope {
namespace {

using std::chrono::milliseconds;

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

std::optional<platform::InstanceHandles> handed_guard() {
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

std::optional<std::string> carried_notice() {
    auto notice = take_variable(carried_notice_variable);
    if (!notice || notice->empty() || notice->size() > notice_limit) {
        return std::nullopt;
    }
    return notice;
}

// The copy that waits: the socket pair's peer (that copy made it), the parent for a pipe.
UniqueFd waiter_of(int channel) {
    pid_t pid = ::getppid();
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(channel, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) {
        pid = peer.pid;
    }
    const long waiter = ::syscall(SYS_pidfd_open, pid, 0);
    return UniqueFd(waiter >= 0 ? static_cast<int>(waiter) : -1);
}

} // namespace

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
    signal->waiter_ = waiter_of(fd);
    if (signal->waiter_) {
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

HandedOn take_handed_on() {
    // The channel first: from then on an ending signal is a quit.
    auto ready = ReadySignal::from_environment();
    return {std::move(ready), handed_guard(), carried_notice()};
}

} // namespace pilloscope
