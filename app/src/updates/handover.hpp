#pragma once
// The handover from a running copy to the version an update put in its place: the old copy
// starts the new program as its child and waits for one byte on a pipe whose write end the
// child finds in PILLOSCOPE_READY_FD. The byte says the new copy is up; the end of the pipe
// without it, or the child's end, says it died. What the old copy hands on when the new one
// failed (the notice for the user) travels in PILLOSCOPE_UPDATE_NOTICE.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/posix/unique_fd.hpp>

namespace pilloscope {

inline constexpr std::string_view ready_fd_variable = "PILLOSCOPE_READY_FD";
inline constexpr std::string_view carried_notice_variable = "PILLOSCOPE_UPDATE_NOTICE";
// How long a new version may take to come up before it counts as failed.
inline constexpr std::chrono::seconds new_version_limit{60};

// How a new program failed to come up.
struct StartFailure {
    enum class Kind { not_started, exited, signalled, timed_out };
    Kind kind = Kind::not_started;
    int code = 0;                 // errno, exit status or signal number
    std::chrono::seconds limit{}; // for timed_out
};

// In words for the user: "it could not be started (<reason>)", "it ended with exit status N",
// "it was ended by signal SIGNAME", "it was not up within N s".
[[nodiscard]] std::string describe(const StartFailure& failure);

// Starts `program` with `args` (args[0] included) and this process's environment, standard
// streams inherited, and waits until it says that it is up or `limit` runs out. One that is
// not up in time is sent SIGTERM, then SIGKILL after a short grace, and reaped; so is every
// one that ended. On success the child runs on, no longer watched.
[[nodiscard]] std::expected<void, StartFailure>
start_and_wait_until_up(const std::filesystem::path& program, const std::vector<std::string>& args,
                        std::chrono::milliseconds limit);

// The new side of the handover: taken from the environment once at start, before any thread
// runs (the variable is removed, so nothing this program starts inherits it). Empty for a
// start that no update made, or when the variable names no pipe.
class ReadySignal {
public:
    [[nodiscard]] static ReadySignal from_environment();

    [[nodiscard]] bool pending() const { return static_cast<bool>(pipe_); }
    // Writes the byte and closes the pipe; does nothing the second time or when empty.
    void send();
    // Returns once the copy that waited for the byte has ended (and so let go of the folders
    // it held), or after `limit`; at once when there was none.
    void wait_for_waiter(std::chrono::milliseconds limit) const;

private:
    UniqueFd pipe_;
    UniqueFd waiter_; // a pidfd of the waiting copy
};

// The notice a failed update handed on, taken from the environment once at start (the
// variable is removed). Nothing when there is none or it is not a sensible text.
[[nodiscard]] std::optional<std::string> take_carried_notice();

// Replaces this process with `program` and `args`, carrying `notice`. Returns only when that
// failed, with the system's reason.
[[nodiscard]] std::string exec_with_notice(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           std::string_view notice);

// This process's own arguments as it was started, the program's name first.
[[nodiscard]] std::vector<std::string> own_arguments();

} // namespace pilloscope
