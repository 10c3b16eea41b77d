#pragma once
// The platform's plain images as GDK pixbufs: the tray's icon files, the pictures of its menu
// and the windows' default icon.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "pilloscope/platform/gobject_ptr.hpp"
#include "pilloscope/platform/types.hpp"

namespace pilloscope::platform {

// Whether the image has a width and a height and exactly four bytes for each of its pixels.
[[nodiscard]] bool pixels_fit(const Image& image);

// What a caller that is given such an image says.
inline constexpr std::string_view unfit_pixels = "the icon's pixels do not match its size";

// A straight-alpha RGBA pixbuf with a copy of the pixels of its own, so that it may outlive
// the image; none when the pixels do not fit (see pixels_fit).
[[nodiscard]] GObjectPtr<GdkPixbuf> image_pixbuf(const Image& image);

} // namespace pilloscope::platform
