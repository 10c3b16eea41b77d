#pragma once
// The handover from a running copy to the version an update put in its place: the old copy
// starts the new program as its child and waits for one byte on a pipe whose write end the
// child finds in PILLOSCOPE_READY_FD. The byte 'u' says the new copy is up: its first refresh
// has reached the page and the tray. The old copy then watches it through a probation, in
// which its death still takes the update back; a second byte, 'q', says that it ends on
// purpose (Quit, an ending signal, a handover of its own), which is no death. The
// single-instance guard travels with the child: its lock and listening socket at the numbers
// in PILLOSCOPE_INSTANCE_FDS. What the old copy hands on when the new one failed (the notice
// for the user) travels in PILLOSCOPE_UPDATE_NOTICE.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/single_instance.hpp>
#include <pilloscope/posix/unique_fd.hpp>

namespace pilloscope {

inline constexpr std::string_view ready_fd_variable = "PILLOSCOPE_READY_FD";
inline constexpr std::string_view instance_fds_variable = "PILLOSCOPE_INSTANCE_FDS";
inline constexpr std::string_view carried_notice_variable = "PILLOSCOPE_UPDATE_NOTICE";
// How long a new version may take to come up before it counts as failed.
inline constexpr std::chrono::seconds new_version_limit{60};
// How long after it is up a new version that dies is still taken back: longer than its
// first update check (20 s) and the hooks offer (3 s), so that those and five more refreshes
// have run in it once; short enough that an invisible old copy and the previous folder do not
// linger.
inline constexpr std::chrono::seconds new_version_probation{30};

// How a new program failed to come up, or died in its probation.
struct StartFailure {
    enum class Kind { not_started, exited, signalled, timed_out, closed };
    Kind kind = Kind::not_started;
    int code = 0;                 // errno, exit status or signal number
    std::chrono::seconds limit{}; // for timed_out
    bool after_up = false;        // it had said that it was up
};

// In words for the user: "it could not be started (<reason>)", "it ended with exit status N",
// "it was ended by signal SIGNAME", "it was not up within N s", "it closed its ready pipe
// without saying that it was up".
[[nodiscard]] std::string describe(const StartFailure& failure);

struct WatchLimits {
    std::chrono::milliseconds up = new_version_limit;
    std::chrono::milliseconds probation = new_version_probation;
};

// Starts `program` with `args` (args[0] included) and this process's environment, with the
// standard streams, the ready pipe and `guard` (when it holds descriptors) and no other
// descriptor of this process. Waits until it says that it is up or `limits.up` runs out, then
// through `limits.probation`. One that is not up in time, or closes the pipe without the byte
// and lives on, is sent SIGTERM, then SIGKILL after a short grace, and reaped; so is every one
// that ended. Ok once it has lived through the probation or said in it that it ends on
// purpose; it then runs on, no longer watched. Its end in the probation (any exit status
// without that word, any signal) is a failure marked after_up.
[[nodiscard]] std::expected<void, StartFailure>
start_and_watch(const std::filesystem::path& program, const std::vector<std::string>& args,
                WatchLimits limits, const platform::InstanceHandles& guard = {});

// The new side of the handover: taken from the environment once at start, before any thread
// runs (the variable is removed, so nothing this program starts inherits it). Empty for a
// start that no update made, or when the variable names no pipe. Any thread may use it.
class ReadySignal {
public:
    [[nodiscard]] static std::shared_ptr<ReadySignal> from_environment();

    // Whether the byte that says up is still to be sent.
    [[nodiscard]] bool pending() const;
    // Writes the byte that says up; does nothing the second time or when empty. The pipe
    // stays open for the word below, and its end with this process says that it died.
    void send();
    // Says that this program ends on purpose and closes the pipe; before the byte that says
    // up, only closes it (the waiting copy counts that end as a failed start).
    void ending();
    // Returns once the copy that waited for the byte has ended (and so let go of the folders
    // it held), or after `limit`; at once when there was none.
    void wait_for_waiter(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    UniqueFd pipe_;
    bool sent_ = false;
    UniqueFd waiter_; // a pidfd of the waiting copy
};

// The single-instance guard that the copy before passed on, taken from the environment once at
// start (the variable is removed): nothing unless it names a regular file and a socket that
// this process holds.
[[nodiscard]] std::optional<platform::InstanceHandles> take_handed_guard();

// The notice a failed update handed on, taken from the environment once at start (the
// variable is removed). Nothing when there is none or it is not a sensible text.
[[nodiscard]] std::optional<std::string> take_carried_notice();

// Replaces this process with `program` and `args`, carrying `notice` and `guard`, and no other
// descriptor above the standard streams. Returns only when that failed, with the system's
// reason.
[[nodiscard]] std::string exec_with_notice(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           std::string_view notice,
                                           const platform::InstanceHandles& guard = {});

// This process's own arguments as it was started, the program's name first.
[[nodiscard]] std::vector<std::string> own_arguments();

} // namespace pilloscope
