#pragma once
// Whether a display draws in software. There every frame of an endless animation costs a
// core or more (the web process, our process and the X server each draw it), so the pages
// are asked to keep still, as when the user asks for reduced motion.

#include <optional>
#include <string>
#include <string_view>

namespace pilloscope::platform {

// The one line (without its newline) that tells the user the display renders in software and
// that the pills keep still, naming the GL renderer; nothing when the display renders with a
// GPU. `renderer` is the display's GL_RENDERER string, nothing (or empty) when it offers no
// GL at all, which counts as software too. `libgl_always_software` is that variable's value,
// nullptr when unset; as for Mesa, a value that says no ("0", "false", "no", …) or an empty
// one does not count.
[[nodiscard]] std::optional<std::string>
software_rendering_notice(std::optional<std::string_view> renderer,
                          const char* libgl_always_software);

} // namespace pilloscope::platform
