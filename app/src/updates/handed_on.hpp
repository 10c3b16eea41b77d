#pragma once
// The new version's side of the handover: what the copy before handed on through the
// environment (the contract: handover_wire.hpp), taken once at start.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <pilloscope/platform/single_instance.hpp>
#include <pilloscope/posix/unique_fd.hpp>

namespace pilloscope {

// The ready channel to the copy that waits. Empty for a start that no update made, or when the
// variable names no pipe. Any thread may use it.
class ReadySignal {
public:
    // Takes the channel from the environment (the variable is removed, so nothing this program
    // starts inherits it). With one, SIGTERM, SIGINT and SIGHUP say that this program ends on
    // purpose and end it until its event loop handles them (or it is destroyed).
    [[nodiscard]] static std::shared_ptr<ReadySignal> from_environment();
    ReadySignal() = default;
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;
    ~ReadySignal();

    // Whether the byte that says up is still to be sent. For tests.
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
    // it held), or after `limit`; at once when there was none, or it had ended before this
    // program took the channel (known only for a socket pair, whose peer is that copy).
    void wait_for_waiter(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    UniqueFd pipe_;
    bool sent_ = false;
    UniqueFd waiter_; // a pidfd of the waiting copy
};

// Everything the copy before handed on; each part empty when it did not.
struct HandedOn {
    std::shared_ptr<ReadySignal> ready;
    // The single-instance guard: only a regular file and a socket that this process holds.
    std::optional<platform::InstanceHandles> guard;
    // The notice of a failed update: not empty and at most notice_limit bytes.
    std::optional<std::string> notice;
};

// Takes it all from the environment, removing the variables. Call once at start, before
// anything slow and before any thread runs.
[[nodiscard]] HandedOn take_handed_on();

} // namespace pilloscope
