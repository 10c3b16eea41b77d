#pragma once
// The owning GLib wrappers are shared with the program's own desktop code.

#include "pilloscope/platform/gobject_ptr.hpp"
