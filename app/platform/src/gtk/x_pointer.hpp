#pragma once
// The pointer's position from a private X connection, so that a worker can poll it without
// going through GDK. Kept apart because Xlib's macros clash with our names.

#include <optional>
#include <utility>

namespace pilloscope::platform {

class XPointer {
public:
    XPointer() = default;
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;
    ~XPointer();

    // Connects to the named display; false when it cannot.
    bool open(const char* display_name);
    // Root coordinates in device pixels; nothing without a connection or on another screen.
    // The caller serialises the calls.
    [[nodiscard]] std::optional<std::pair<int, int>> position();

private:
    void* display_ = nullptr;
};

} // namespace pilloscope::platform
