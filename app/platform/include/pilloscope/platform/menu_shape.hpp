#pragma once
// When an exported menu can take a new model's looks without being exported again.

#include "pilloscope/platform/types.hpp"

namespace pilloscope::platform {

// Whether the two menus differ only in what an exported menu changes in place, keeping the
// item ids a tray host holds: texts, enabled flags, check marks and icon pixels. Everything
// else is their shape and must be equal at every depth: each entry's kind, id, accelerator
// and standard item, whether it has an icon, and the number and order of entries.
[[nodiscard]] bool same_shape(const Menu& a, const Menu& b);

} // namespace pilloscope::platform
