#pragma once
// The shape every small window of the program starts from: the about, settings and dialog
// windows.

#include <string>

#include <pilloscope/platform/types.hpp>

namespace pilloscope {

// A window of the given page and logical size that cannot be resized, minimised or
// maximised, centred and focused, with a title bar that shows no title; its close button
// works. Callers change what differs for their window.
[[nodiscard]] platform::WindowOptions small_window(std::string label, std::string page,
                                                   std::string title, double width, double height);

} // namespace pilloscope
