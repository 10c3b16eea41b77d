#pragma once
// Which GL renderer an X display offers, asked through EGL as WebKit's compositing asks.
// Kept apart because Xlib's and EGL's names clash with ours.

#include <optional>
#include <string>

namespace pilloscope::platform {

// The GL_RENDERER string of an OpenGL ES context made on the named X display (nullptr: the
// one $DISPLAY names), on a private connection and a thread of its own, so that nothing of
// GDK's or WebKit's GL state is touched; every handle is released before it returns. Nothing
// when the display cannot be reached or offers no GL through EGL.
[[nodiscard]] std::optional<std::string> display_gl_renderer(const char* display_name);

} // namespace pilloscope::platform
