#pragma once
// Display numbers for the X servers the tests start. A server killed outright (a test's
// crashed display, or any child ended at a test's end) leaves its lock file and socket behind;
// taken for a server's, they used the numbers up run after run.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pilloscope::test_support {

inline std::string x_lock_file(int n) {
    return "/tmp/.X" + std::to_string(n) + "-lock";
}

inline std::string x_socket(int n) {
    return "/tmp/.X11-unix/X" + std::to_string(n);
}

// A live process holds the number's lock, or something answers on its socket.
inline bool x_display_in_use(int n) {
    std::ifstream lock(x_lock_file(n));
    pid_t pid = 0;
    if (lock >> pid && pid > 0 && (kill(pid, 0) == 0 || errno == EPERM)) {
        return true;
    }
    const std::string path = x_socket(n);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true;
    }
    bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

// Removes what a dead server left for the number; false when something stays.
inline bool clear_dead_x_display(int n) {
    std::error_code ec;
    std::filesystem::remove(x_socket(n), ec);
    std::filesystem::remove(x_lock_file(n), ec);
    return !std::filesystem::exists(x_socket(n), ec) &&
           !std::filesystem::exists(x_lock_file(n), ec);
}

// The first number from `from` up to `to` (not included) that no server holds, cleared of what
// a dead one left; nothing when there is none.
inline std::optional<int> free_x_display(int from, int to) {
    for (int n = from; n < to; ++n) {
        if (!x_display_in_use(n) && clear_dead_x_display(n)) {
            return n;
        }
    }
    return std::nullopt;
}

} // namespace pilloscope::test_support
