// On a display that renders in software the pages keep still: there every frame of an
// endless animation is a frame of the whole display, drawn on the CPU by the web process, by
// us and by the X server, at a cost of several cores for one running pill.

#include <cstdio>
#include <cstdlib>

#include "gl_renderer.hpp"
#include "gtk_backend.hpp"
#include "pilloscope/platform/software_rendering.hpp"
#include "pilloscope/platform/web_painter.hpp"

namespace pilloscope::platform {

void GtkBackend::ask_renderer() {
    const char* name = gdk_display_get_name(gdk_display_get_default());
    renderer_ = ask_gl_renderer(name ? name : "");
}

void GtkBackend::keep_still_on_software_rendering() {
    if (!renderer_.valid()) {
        return; // settled by an earlier page
    }
    auto renderer = renderer_.get();
    auto notice = software_rendering_notice(renderer, std::getenv("LIBGL_ALWAYS_SOFTWARE"));
    if (!notice) {
        return;
    }
    // Before the first web process starts, which inherits it.
    paint_web_on_cpu();
    // Our own process's settings only, which WebKitGTK hands to the pages as a request for
    // reduced motion; set by the application, so the desktop's settings cannot turn it back.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    std::fprintf(stderr, "%s\n", notice->c_str());
    std::fflush(stderr);
}

} // namespace pilloscope::platform
