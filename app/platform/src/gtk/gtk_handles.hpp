#pragma once
// Owning wrappers for the GTK and WebKit handles of the backend, beside the GLib ones it
// shares with the program's own desktop code. All of them are released on the main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "pilloscope/platform/gobject_ptr.hpp"

namespace pilloscope::platform {

using CairoRegionPtr = std::unique_ptr<cairo_region_t, FreeWith<cairo_region_destroy>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreeWith<webkit_user_script_unref>>;
using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, FreeWith<webkit_script_message_reply_unref>>;

} // namespace pilloscope::platform
