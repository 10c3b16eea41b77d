#pragma once
// The new version's start and watch, and what it finds that the copy before handed on
// (the contract between them: handover_wire.hpp).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/platform/single_instance.hpp>
#include <pilloscope/posix/unique_fd.hpp>

#include "updates/handover_wire.hpp"
#include "updates/update_timer.hpp"

namespace pilloscope {

// How long a new version may take to come up before it counts as failed.
inline constexpr std::chrono::seconds new_version_limit{60};
// How long after it is up a new version that dies is still taken back: longer than its
// first update check (20 s) and the hooks offer (3 s), so that those and five more refreshes
// have run in it once; short enough that an invisible old copy and the previous folder do not
// linger.
inline constexpr std::chrono::seconds new_version_probation{30};
static_assert(new_version_probation > update_first_delay,
              "the probation outlasts the first update check");

// How a new program failed to come up, or died in its probation.
struct StartFailure {
    enum class Kind { not_started, exited, signalled, timed_out, closed, hung };
    Kind kind = Kind::not_started;
    int code = 0;                 // errno, exit status or signal number
    std::chrono::seconds limit{}; // for timed_out
    bool after_up = false;        // it had said that it was up
};

// In words for the user: "it could not be started (<reason>)", "it ended with exit status N",
// "it was ended by signal SIGNAME", "it was not up within N s", "it closed its ready pipe
// without saying that it was up", "it stopped answering (none within N s)".
[[nodiscard]] std::string describe(const StartFailure& failure);

struct WatchLimits {
    std::chrono::milliseconds up = new_version_limit;
    std::chrono::milliseconds probation = new_version_probation;
    // In the probation a sign of life is asked this often, and one that does not come within
    // `answer` makes the new version a failure (hung): ended, and taken back.
    std::chrono::milliseconds ask_every = std::chrono::seconds(1);
    std::chrono::milliseconds answer = std::chrono::seconds(5);
};

// How a watch that is no failure ended: the probation passed (the new version runs on,
// unwatched); the new version said that it ends because it was asked to; or this copy was
// itself told to end (SIGTERM, SIGINT, SIGHUP), passed the signal on and saw it end.
enum class WatchEnd { passed, quit, told_to_end };

// Starts `program` with `args` (args[0] included) and this process's environment, with the
// standard streams, the ready pipe and `guard` (when it holds descriptors) and no other
// descriptor of this process. Waits until it says that it is up or `limits.up` runs out
// (calling `on_up` when it says so), then through `limits.probation`. One that is not up in
// time, or closes the pipe without the byte and lives on, is sent SIGTERM, then SIGKILL after a
// short grace, and reaped; so is every one that ended. Its word that it ends on purpose, at any
// moment, is a quit, not a failure. While it watches, SIGTERM, SIGINT and SIGHUP to this copy
// are passed on to the new version, which is given a short grace to end (then ended) and
// reaped. In the probation it is asked for a sign of life (WatchLimits); the probation passes
// only once the last question was answered. Its end in the probation (any exit status without
// that word, any signal) is a
// failure marked after_up.
[[nodiscard]] std::expected<WatchEnd, StartFailure>
start_and_watch(const std::filesystem::path& program, const std::vector<std::string>& args,
                WatchLimits limits, const platform::InstanceHandles& guard = {},
                const std::function<void()>& on_up = {});

// The new side of the handover: taken from the environment once at start, before any thread
// runs (the variable is removed, so nothing this program starts inherits it). Empty for a
// start that no update made, or when the variable names no pipe. Any thread may use it.
class ReadySignal {
public:
    // With a pipe, SIGTERM, SIGINT and SIGHUP say that this program ends on purpose and end
    // it until its event loop handles them (or it is destroyed).
    [[nodiscard]] static std::shared_ptr<ReadySignal> from_environment();
    ReadySignal() = default;
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;
    ~ReadySignal();

    // Whether the byte that says up is still to be sent.
    [[nodiscard]] bool pending() const;
    // Writes the byte that says up; does nothing the second time or when empty. The pipe
    // stays open for the word below, and its end with this process says that it died.
    void send();
    // Says that this program ends on purpose, before or after the byte that says up, and
    // closes the pipe.
    void ending();
    // Answers the copy that waits each time it asks for a sign of life, by `post`ing the
    // answer to the event loop (so that a loop that no longer runs gives none); on a thread
    // the caller gives it. Returns when the channel ends; at once without one.
    void answer_questions(const std::function<bool(std::function<void()>)>& post) const;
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
// variable is removed). Nothing when there is none, or it is empty or longer than
// notice_limit.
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
