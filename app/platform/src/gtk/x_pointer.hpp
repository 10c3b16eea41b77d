#pragma once
// The pointer's position from a private X connection, so that a worker can poll it without
// going through GDK. Kept apart because Xlib's macros clash with our names.

#include <chrono>
#include <optional>
#include <utility>

#include <pilloscope/posix/unique_fd.hpp>

namespace pilloscope::platform {

class XPointer {
public:
    XPointer() = default;
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;
    ~XPointer();

    // Connects to the named display and asks to be told of every pointer motion; false when
    // it cannot connect.
    bool open(const char* display_name);
    // Root coordinates in device pixels; nothing without a connection or on another screen.
    // Asks the X server only when the pointer moved since the last answer (or a second went
    // by, for moves that come from no device); otherwise answers from what it knows. The
    // caller serialises the calls.
    [[nodiscard]] std::optional<std::pair<int, int>> position();
    // Whether notices already read wait in the queue; serialised with position().
    [[nodiscard]] bool motion_queued();
    // Blocks until the connection has something to read, wake() is called or `limit` went
    // by; at once when motion is not watched. Needs no serialisation with position().
    void wait(std::chrono::milliseconds limit) const;
    // Ends the wait under way, or else the next one. Any thread, once open() returned.
    void wake() const;

private:
    // Reads the motion notices that arrived, without waiting; true when there were any.
    bool moved();

    void* display_ = nullptr;
    int connection_ = -1;
    UniqueFd wake_; // an eventfd; none when it could not be made, and then waits end at once
    int xinput_opcode_ = -1; // -1: no motion notices, so every call asks the server
    std::optional<std::pair<int, int>> known_;
    std::chrono::steady_clock::time_point asked_;
};

} // namespace pilloscope::platform
