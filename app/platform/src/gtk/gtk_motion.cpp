// On a display that renders in software the pages keep still: there every frame of an
// endless animation is a frame of the whole display, drawn on the CPU by the web process, by
// us and by the X server, at a cost of several cores for one running pill.

#include <cstdio>
#include <cstdlib>
#include <string_view>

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
    software_rendering_ = true;
    // Before the first web process starts, which inherits it.
    paint_web_on_cpu();
    // Our own process's settings only, which WebKitGTK hands to the pages as a request for
    // reduced motion; set by the application, so the desktop's settings cannot turn it back.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    std::fprintf(stderr, "%s\n", notice->c_str());
    std::fflush(stderr);
}

void GtkBackend::compose_only_damage(WebKitSettings* settings) const {
    if (!software_rendering_) {
        return;
    }
    // WebKit composites the whole page for every frame, and joins what changed into one
    // rectangle; on the CPU a minute's new ages in a column of pills cost three times what
    // composing only their own rectangles does.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view id = webkit_feature_get_identifier(feature);
        if (id == "UseDamagingInformationForCompositing") {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        } else if (id == "UnifyDamagedRegions") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

} // namespace pilloscope::platform
