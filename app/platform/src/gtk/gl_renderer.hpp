#pragma once
// Which GL renderer an X display offers, asked through EGL as WebKit's compositing asks.
// Kept apart because Xlib's and EGL's names clash with ours.

#include <future>
#include <optional>
#include <string>

namespace pilloscope::platform {

// The GL_RENDERER string of an OpenGL ES context made on the named X display (empty: the one
// $DISPLAY names), asked on a private connection and a thread of its own, so that nothing of
// GDK's or WebKit's GL state is touched and the caller goes on meanwhile; every handle is
// released before the answer is ready. Nothing when the display cannot be reached, offers no
// GL through EGL or no thread could be started.
[[nodiscard]] std::future<std::optional<std::string>> ask_gl_renderer(std::string display_name);

} // namespace pilloscope::platform
