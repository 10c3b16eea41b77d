// A page whose web process ended (a crash, the out-of-memory killer, a signal) is loaded again
// in a new one, so that no window is left with a frozen last frame or a form that does nothing.

#include <cstdio>

#include "gtk_backend.hpp"
#include "pilloscope/platform/page_revival.hpp"

namespace pilloscope::platform {
namespace {

const char* reason_words(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "its web process crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "its web process exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "its web process was ended by the program";
    }
    return "its web process ended";
}

// The file name the page was loaded from, as the user would know it.
std::string page_name(const std::string& uri) {
    const auto slash = uri.rfind('/');
    return slash == std::string::npos ? uri : uri.substr(slash + 1);
}

} // namespace

void GtkBackend::page_process_ended(const std::string& label,
                                    WebKitWebProcessTerminationReason reason) {
    auto* entry = find(label);
    if (!entry) {
        return;
    }
    entry->page_gone = true;
    const auto now = std::chrono::steady_clock::now();
    if (entry->loaded_at && now - *entry->loaded_at >= page_well_after) {
        entry->ends_in_a_row = 0;
    }
    entry->loaded_at.reset();
    ++entry->ends_in_a_row;
    const auto pause = revival_pause(entry->ends_in_a_row);
    std::fprintf(stderr, "%s\n",
                 page_ended_line(page_name(entry->page_uri), reason_words(reason), pause).c_str());
    std::fflush(stderr);
    if (entry->revival_wait != 0) {
        g_source_remove(entry->revival_wait);
    }
    // Removed when the window is destroyed, before the binding goes.
    entry->revival_wait = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(pause).count()),
        +[](gpointer data) -> gboolean {
            auto* b = static_cast<ViewBinding*>(data);
            b->backend->revive_page(b->label);
            return G_SOURCE_REMOVE;
        },
        entry->binding.get());
    // Last: a handler may close the window, which removes the entry.
    page_event(label, PageEvent::process_ended);
}

void GtkBackend::revive_page(const std::string& label) {
    auto* entry = find(label);
    if (!entry) {
        return;
    }
    entry->revival_wait = 0; // the source ends itself
    webkit_web_view_load_uri(entry->view, entry->page_uri.c_str());
}

} // namespace pilloscope::platform
