#pragma once
// One running copy per user: the first launch holds a lock and listens on a Unix socket in a
// private folder; a later launch forwards it its working folder and arguments and then ends.
// A copy that hands over to the next one (an update's new version) passes both on, so that no
// launch finds the guard free in between.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "pilloscope/platform/runtime_folder.hpp"
#include "pilloscope/posix/unique_fd.hpp"

namespace pilloscope::platform {

class InstanceGuard;
struct Forwarded {};

// How long a forwarded launch waits for the running copy's answer beyond the usual 5 s: while an
// update's handover is under way the new version answers once it is up. `note` is written to
// standard error when the usual wait has passed.
struct LaunchWait {
    std::chrono::milliseconds longer{0};
    std::string note;
};
using Claim = std::variant<std::unique_ptr<InstanceGuard>, Forwarded>;

// What the guard is made of: the locked lock file and the listening socket. Whoever holds
// the lock's open file description holds the guard.
struct InstanceHandles {
    UniqueFd lock;
    UniqueFd listener;
};

class InstanceGuard {
public:
    using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    // Later launches are answered from the claim on, so that one never waits for this
    // copy's start; from this call on they reach the callback (those answered before it
    // first), on the guard's own thread, after the later launch has been told to end. Peers
    // of another user are refused unread.
    void listen(Callback callback);

    // Stops answering and gives up the lock and the socket without removing the socket's
    // file, for the copy that takes over (adopt_single_instance); launches made meanwhile
    // wait in the socket's queue. Launches answered but not yet delivered are dropped.
    [[nodiscard]] InstanceHandles pass_on();

    // For a program that must remove the socket's file on an end that skips the guard's
    // own (a lost display); empty once passed on.
    [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    friend std::expected<Claim, std::string>
    claim_single_instance(std::string_view, const std::filesystem::path&,
                          const std::vector<std::string>&, const std::string&, const LaunchWait&);
    friend std::expected<std::unique_ptr<InstanceGuard>, std::string>
    adopt_single_instance(std::string_view, const std::filesystem::path&, InstanceHandles);
    struct Launch {
        std::vector<std::string> args;
        std::string cwd;
    };
    InstanceGuard(InstanceHandles handles, std::filesystem::path socket_path);
    void serve();
    void deliver(Launch launch);
    void stop();

    UniqueFd lock_;
    UniqueFd listener_;
    // A byte wakes the guard's thread: 'x' to end it, any other to deliver what waits.
    UniqueFd control_read_;
    UniqueFd control_write_;
    std::filesystem::path socket_path_;
    std::mutex mutex_;
    Callback callback_;
    std::vector<Launch> waiting_;
    std::thread thread_;
};

// Becomes the running copy for `identifier` (letters, digits, '.', '-' and '_'), or forwards
// `args` and `cwd` to the copy that runs already. Errors: a folder that is not private, a
// running copy that does not answer (within 5 s and `wait`), or a socket that cannot be made.
[[nodiscard]] std::expected<Claim, std::string>
claim_single_instance(std::string_view identifier, const std::filesystem::path& folder,
                      const std::vector<std::string>& args, const std::string& cwd,
                      const LaunchWait& wait = {});

// Becomes the running copy with the guard that the copy before passed on (pass_on). Refused,
// the handles closed, unless they are the lock file of `identifier` in `folder`, locked
// through them, and a socket listening at its socket's path.
[[nodiscard]] std::expected<std::unique_ptr<InstanceGuard>, std::string>
adopt_single_instance(std::string_view identifier, const std::filesystem::path& folder,
                      InstanceHandles handles);

} // namespace pilloscope::platform
