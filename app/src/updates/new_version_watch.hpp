#pragma once
// The old copy's side of the handover: the new version's start and watch (the contract between
// them: handover_wire.hpp).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <pilloscope/platform/single_instance.hpp>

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

} // namespace pilloscope
