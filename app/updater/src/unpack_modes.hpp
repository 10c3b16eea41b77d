#pragma once
// The permission bits that an unpacked update tree gets.

#include <sys/types.h>

namespace pilloscope::updating {

// This process's umask, read from /proc/self/status without changing it (umask(2) can only
// set it, and another thread may be making files meanwhile); 022 when it cannot be read, since
// the group and world write bits are cleared whatever it says.
[[nodiscard]] mode_t current_umask();

// The archive's permission bits masked by `umask`, never group- or world-writable, with the
// owner's read, write and (for folders) search bits, so that the tree can always be exchanged
// and removed. Set-user-id, set-group-id and sticky bits are dropped; the first two are refused
// before this is asked.
[[nodiscard]] mode_t unpacked_mode(mode_t archive_mode, bool folder, mode_t umask);

} // namespace pilloscope::updating
