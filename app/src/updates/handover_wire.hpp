#pragma once
// What the two copies of an update's handover agree on. The old copy starts the new program as
// its child with the write end of a pipe at child_ready_fd, named in PILLOSCOPE_READY_FD. The
// byte 'u' says the new copy is up: its first refresh has reached the page and the tray. The
// old copy then watches it through a probation, in which its death still takes the update
// back; the byte 'q', at any moment, says that it ends because it was asked to (Quit, an
// ending signal, a handover of its own), which is no failure. The single-instance guard travels
// with the child: its lock and listening socket at child_lock_fd and child_listener_fd, named
// in PILLOSCOPE_INSTANCE_FDS. What the old copy hands on when the new one failed (the notice
// for the user) travels in PILLOSCOPE_UPDATE_NOTICE. The state of the update lives on disk
// beside the program's folder (update_record.hpp), so that no process's end loses it.

#include <cstddef>
#include <string>
#include <string_view>

namespace pilloscope {

inline constexpr std::string_view ready_fd_variable = "PILLOSCOPE_READY_FD";
inline constexpr std::string_view instance_fds_variable = "PILLOSCOPE_INSTANCE_FDS";
inline constexpr std::string_view carried_notice_variable = "PILLOSCOPE_UPDATE_NOTICE";

inline constexpr int child_ready_fd = 3;
inline constexpr int child_lock_fd = 4;
inline constexpr int child_listener_fd = 5;

// PILLOSCOPE_INSTANCE_FDS's value: the guard's lock and listening socket, in that order.
inline std::string instance_fds_value(int lock, int listener) {
    return std::to_string(lock) + "," + std::to_string(listener);
}

inline constexpr char up_byte = 'u';
inline constexpr char ending_byte = 'q';
// In the probation the old copy asks for a sign of life with 'p' on the same channel (a socket
// pair), which the new version's event loop answers with 'a'.
inline constexpr char asking_byte = 'p';
inline constexpr char answer_byte = 'a';

// Longer than any notice this program writes; a larger value is not ours.
inline constexpr std::size_t notice_limit = 4096;

} // namespace pilloscope
