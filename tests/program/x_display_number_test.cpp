/*
 * Checks free_x_display against one display number at a time, picked from 900 to 999 where no
 * server's files lie, by building each case's leftovers by hand: a socket bound and either
 * listening or closed at once, and a lock file naming a live or an exited process. Each case
 * expects the number either free, with both paths then gone, or held. The end of each case closes
 * any listening socket and clears both files, so the next case starts from nothing.
 */
#include "x_display_number.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include "files.hpp"

namespace pilloscope::test_support {
namespace {

// A socket at the number's path, listening or (closed at once) dead as a killed server's.
int bound_socket(int n, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, x_socket(n).c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind makes the socket file; closed without listen, the file stays behind and connect to it
    // fails, as with a killed server's.
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (listening) {
        EXPECT_EQ(listen(fd, 1), 0);
        return fd;
    }
    close(fd);
    return -1;
}

// The child is reaped before its pid is returned, so kill(pid, 0) finds no such process unless the
// pid has been reused.
pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// A number far above those the tests use, with nothing of a server's there.
int unused_number() {
    for (int n = 900; n < 1000; ++n) {
        if (!std::filesystem::exists(x_socket(n)) && !std::filesystem::exists(x_lock_file(n))) {
            return n;
        }
    }
    return -1;
}

TEST(XDisplayNumber, WhatADeadServerLeftFreesTheNumberAndALiveOneHoldsIt) {
    // Binding a socket at the number's path needs this folder, which a machine with no X server
    // may lack.
    std::filesystem::create_directories("/tmp/.X11-unix");
    const int n = unused_number();
    ASSERT_GT(n, 0);
    struct Case {
        const char* name;
        bool socket, listening, lock, live_lock;
        bool free;
    };
    for (const auto& c : {
             Case{"nothing there", false, false, false, false, true},
             Case{"a dead socket and the lock of a dead process", true, false, true, false, true},
             Case{"a dead socket alone", true, false, false, false, true},
             Case{"a socket that answers", true, true, false, false, false},
             Case{"the lock of a live process", false, false, true, true, false},
         }) {
        SCOPED_TRACE(c.name);
        int fd = c.socket ? bound_socket(n, c.listening) : -1;
        if (c.lock) {
            // The pid goes in as text followed by a newline, the form x_display_in_use reads with
            // >>.
            write_file(x_lock_file(n), std::to_string(c.live_lock ? getpid() : dead_pid()) + "\n");
        }
        // The range n to n + 1 tests only n.
        EXPECT_EQ(free_x_display(n, n + 1), c.free ? std::optional<int>(n) : std::nullopt);
        if (c.free) {
            EXPECT_FALSE(std::filesystem::exists(x_socket(n)));
            EXPECT_FALSE(std::filesystem::exists(x_lock_file(n)));
        }
        if (fd >= 0) {
            close(fd);
        }
        // Also removes the socket file that a listening case leaves behind after its close.
        clear_dead_x_display(n);
    }
}

} // namespace
} // namespace pilloscope::test_support
