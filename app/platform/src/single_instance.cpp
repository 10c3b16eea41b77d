/*
 * Keeps one running copy per identifier and folder. The copy that takes the flock on "<id>.lock"
 * listens on "<id>.sock", and each later launch sends it one JSON line with its cwd and args,
 * waits for "ok" and stops. InstanceGuard owns the lock and the listener, and its thread in serve
 * answers peers of the same user and passes each launch to the callback from listen, queueing any
 * launch that arrives before listen. A pipe carries 'l' (callback set) and 'x' (stop) to that
 * thread.
 */
#include "pilloscope/platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pilloscope/platform/json_text.hpp"

namespace pilloscope::platform {
namespace {

// Limit on the bytes read while looking for a line end; a longer message is dropped.
constexpr std::size_t max_message = 64 * 1024;
// How long each side waits for the other's line: the launch waits for "ok" and the guard waits for
// the request.
constexpr int answer_timeout_ms = 5000;

std::string system_error(std::string_view what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// Accepts 1 to 64 ASCII letters, digits, '.', '-' or '_', not starting with '.', so the identifier
// is a single plain file name: "my.app" passes, while ".x", "a/b" and "" fail.
bool valid_identifier(std::string_view id) {
    if (id.empty() || id.size() > 64) {
        return false;
    }
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return id.front() != '.';
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path also needs room for the terminating null, so a path exactly as long as sun_path is
    // refused.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::unexpected(fmt::format("socket path too long: {}", text));
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    // SO_PEERCRED gives the credentials of the process at the other end of the socket; only the
    // same uid counts.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN) != 0;
}

// Reads up to the first line end; nothing on timeout, error or an over-long message.
std::optional<std::string> read_line(int fd, int timeout_ms) {
    std::string text;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The time left is worked out again each round, so several partial reads share one deadline.
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || !wait_readable(fd, static_cast<int>(left))) {
            return std::nullopt;
        }
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_message) {
            return std::nullopt;
        }
    }
    // Anything after the first newline is dropped: "ok\nmore" gives "ok".
    text.resize(text.find('\n'));
    return text;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE; a short send
        // loops on the rest.
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

UniqueFd unix_socket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// What a launch found when it tried to reach the running copy.
enum class Reach { forwarded, not_listening };

// A missing socket file or a refused connection reports not_listening, which the caller retries;
// every other failure is an error.
std::expected<Reach, std::string> forward_launch(const sockaddr_un& address,
                                                 const std::vector<std::string>& args,
                                                 const std::string& cwd, const LaunchWait& wait) {
    UniqueFd fd = unix_socket();
    if (!fd) {
        return std::unexpected(system_error("cannot make a socket"));
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED) {
            return Reach::not_listening;
        }
        return std::unexpected(system_error("cannot reach the running copy"));
    }
    if (!same_user(fd.get())) {
        return std::unexpected("the running copy belongs to another user");
    }
    const Json message = {{"cwd", cwd}, {"args", args}};
    std::string line = json_text(message) + "\n";
    if (!write_all(fd.get(), line)) {
        return std::unexpected(system_error("cannot reach the running copy"));
    }
    // Waits answer_timeout_ms first; only if nothing came and wait.longer is set does it print
    // wait.note and wait wait.longer more.
    auto answer = read_line(fd.get(), answer_timeout_ms);
    if (!answer && wait.longer.count() > 0) {
        if (!wait.note.empty()) {
            std::fprintf(stderr, "%s\n", wait.note.c_str());
        }
        answer = read_line(fd.get(), static_cast<int>(wait.longer.count()));
    }
    // Any answer other than exactly "ok" counts as no answer.
    if (!answer || *answer != "ok") {
        return std::unexpected("the running copy did not answer");
    }
    return Reach::forwarded;
}

struct GuardPaths {
    std::filesystem::path lock;
    std::filesystem::path socket;
    sockaddr_un address;
};

std::expected<GuardPaths, std::string> guard_paths(std::string_view identifier,
                                                   const std::filesystem::path& folder) {
    if (!valid_identifier(identifier)) {
        return std::unexpected(fmt::format("bad application identifier {}", identifier));
    }
    // The folder is created if it is missing, and must be private before any path in it is used.
    if (auto made = ensure_private_folder(folder); !made) {
        return std::unexpected(made.error());
    }
    GuardPaths paths{folder / fmt::format("{}.lock", identifier),
                     folder / fmt::format("{}.sock", identifier),
                     {}};
    auto address = socket_address(paths.socket);
    if (!address) {
        return std::unexpected(address.error());
    }
    paths.address = *address;
    return paths;
}

// Compares the device and inode of the open descriptor with those of what the path names now,
// without following a link, and only for a regular file.
bool same_file(int fd, const std::filesystem::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// True only for a listening socket bound to exactly this path.
bool listens_at(int fd, const sockaddr_un& address) {
    int listening = 0;
    socklen_t size = sizeof(listening);
    sockaddr_un bound{};
    socklen_t bound_size = sizeof(bound);
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
           ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) == 0 &&
           bound.sun_family == AF_UNIX &&
           std::strncmp(bound.sun_path, address.sun_path, sizeof(bound.sun_path)) == 0;
}

} // namespace

std::expected<Claim, std::string> claim_single_instance(std::string_view identifier,
                                                        const std::filesystem::path& folder,
                                                        const std::vector<std::string>& args,
                                                        const std::string& cwd,
                                                        const LaunchWait& wait) {
    auto paths = guard_paths(identifier, folder);
    if (!paths) {
        return std::unexpected(paths.error());
    }

    // The lock says who runs; the kernel drops it when that process ends, however it ends,
    // so a socket file left behind by a crash never blocks the next start.
    UniqueFd lock(::open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        return std::unexpected(system_error(fmt::format("cannot open {}", paths->lock.native())));
    }
    // The running copy may hold the lock a moment before its socket is ready, or still hold
    // it a moment after its socket went; either way one of the two comes soon.
    for (int attempt = 0; ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0; ++attempt) {
        // Any failure other than the lock being held by another process ends the claim.
        if (errno != EWOULDBLOCK) {
            return std::unexpected(system_error("cannot lock the instance lock"));
        }
        auto reached = forward_launch(paths->address, args, cwd, wait);
        if (!reached) {
            return std::unexpected(reached.error());
        }
        if (*reached == Reach::forwarded) {
            return Forwarded{};
        }
        // Gives up after 100 pauses of 20 ms, about two seconds.
        if (attempt >= 100) {
            return std::unexpected("cannot reach the running copy: it does not listen");
        }
        ::usleep(20'000);
    }

    ::unlink(paths->socket.c_str());
    // bind fails on an existing path, which is why the socket file left by an earlier holder was
    // unlinked just above while the lock is held.
    UniqueFd listener = unix_socket();
    if (!listener) {
        return std::unexpected(system_error("cannot make a socket"));
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&paths->address),
               sizeof(paths->address)) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        // On failure the lock descriptor closes on return, and the lock is released with it.
        return std::unexpected(
            system_error(fmt::format("cannot listen on {}", paths->socket.native())));
    }
    ::chmod(paths->socket.c_str(), 0600);
    // The guard's thread starts at once, but launches are queued until listen is called.
    return std::unique_ptr<InstanceGuard>(new InstanceGuard(
        InstanceHandles{std::move(lock), std::move(listener)}, std::move(paths->socket)));
}

// Takes over the descriptors that pass_on handed on, after checking that the lock is this folder's
// lock file and that the listener listens at this folder's socket path.
std::expected<std::unique_ptr<InstanceGuard>, std::string>
adopt_single_instance(std::string_view identifier, const std::filesystem::path& folder,
                      InstanceHandles handles) {
    auto paths = guard_paths(identifier, folder);
    if (!paths) {
        return std::unexpected(paths.error());
    }
    // Locking again through the same open file description succeeds only for its holder.
    if (!handles.lock || !same_file(handles.lock.get(), paths->lock) ||
        ::flock(handles.lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return std::unexpected("the guard handed on is not the instance lock");
    }
    if (!handles.listener || !listens_at(handles.listener.get(), paths->address)) {
        return std::unexpected("the guard handed on is not the instance socket");
    }
    // Nothing this copy starts may hold the guard.
    ::fcntl(handles.lock.get(), F_SETFD, FD_CLOEXEC);
    ::fcntl(handles.listener.get(), F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<InstanceGuard>(
        new InstanceGuard(std::move(handles), std::move(paths->socket)));
}

InstanceGuard::InstanceGuard(InstanceHandles handles, std::filesystem::path socket_path)
    : lock_(std::move(handles.lock)), listener_(std::move(handles.listener)),
      socket_path_(std::move(socket_path)) {
    int fds[2];
    // Without the pipe no thread is started: no launch is ever served, and stop has nothing to
    // join.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        control_read_.reset(fds[0]);
        control_write_.reset(fds[1]);
        thread_ = std::thread([this] { serve(); });
    }
}

InstanceGuard::~InstanceGuard() {
    stop();
    if (!socket_path_.empty()) {
        ::unlink(socket_path_.c_str());
    }
}

void InstanceGuard::stop() {
    // joinable only while the thread is started and not yet joined, so the destructor's stop after
    // pass_on writes nothing.
    if (thread_.joinable()) {
        const char byte = 'x';
        (void)!::write(control_write_.get(), &byte, 1);
        thread_.join();
    }
}

void InstanceGuard::listen(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        // Only the first non-empty callback is kept; later calls and empty callbacks are ignored.
        if (callback_ || !callback) {
            return;
        }
        callback_ = std::move(callback);
    }
    // 'l' wakes serve so that it delivers the launches queued before now.
    const char byte = 'l';
    (void)!::write(control_write_.get(), &byte, 1);
}

InstanceHandles InstanceGuard::pass_on() {
    stop();
    // The socket's file stays for the next holder of the listening socket.
    socket_path_.clear();
    // After this the guard holds no descriptors, and its destructor unlinks nothing.
    return {std::move(lock_), std::move(listener_)};
}

// Without a callback the launch waits in waiting_. With one, the queued launches run first in
// arrival order, all outside the mutex, so a callback that calls listen does not block on it.
void InstanceGuard::deliver(Launch launch) {
    Callback callback;
    std::vector<Launch> launches;
    {
        std::lock_guard lock(mutex_);
        if (!callback_) {
            waiting_.push_back(std::move(launch));
            return;
        }
        callback = callback_;
        // Those that waited for listen go first, also when this one came before its wake byte
        // (only the guard's thread delivers, so the order holds).
        launches.swap(waiting_);
    }
    launches.push_back(std::move(launch));
    for (auto& each : launches) {
        callback(std::move(each.args), std::move(each.cwd));
    }
}

void InstanceGuard::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {control_read_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A control byte is handled before a connection that is pending in the same round.
        if (fds[1].revents != 0) {
            char byte = 'x';
            // 'x', a closed pipe or a read error ends the thread; any other byte flushes the
            // queue.
            if (::read(control_read_.get(), &byte, 1) != 1 || byte == 'x') {
                return;
            }
            std::vector<Launch> waiting;
            {
                std::lock_guard lock(mutex_);
                waiting.swap(waiting_);
            }
            for (auto& launch : waiting) {
                deliver(std::move(launch));
            }
            continue;
        }
        UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // Peers of another user are closed without an answer.
        if (!peer || !same_user(peer.get())) {
            continue;
        }
        auto line = read_line(peer.get(), answer_timeout_ms);
        if (!line) {
            continue;
        }
        // Parsing does not throw: bad JSON gives a discarded value, which is not an object and is
        // skipped.
        auto message = nlohmann::json::parse(*line, nullptr, false);
        if (!message.is_object()) {
            continue;
        }
        std::vector<std::string> args;
        std::string cwd;
        // Non-string items in args are skipped, and a missing args or cwd stays empty.
        if (auto a = message.find("args"); a != message.end() && a->is_array()) {
            for (const auto& item : *a) {
                if (item.is_string()) {
                    args.push_back(item.get<std::string>());
                }
            }
        }
        if (auto c = message.find("cwd"); c != message.end() && c->is_string()) {
            cwd = c->get<std::string>();
        }
        // Answer first: the later launch ends at once, whatever the callback waits for.
        (void)write_all(peer.get(), "ok\n");
        peer.reset();
        deliver({std::move(args), std::move(cwd)});
    }
}

} // namespace pilloscope::platform
