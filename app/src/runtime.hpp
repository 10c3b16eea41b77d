#pragma once
// How the shell sleeps, starts threads and gives up, behind function objects so that tests
// run a thread's passes without waiting and make thread creation fail.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace pilloscope {

struct Runtime {
    // Sleeps; false tells a periodic thread to stop, which only tests ask for.
    std::function<bool(std::chrono::milliseconds)> sleep;
    // Starts a detached thread with the system's default stack; `what` names it for tests.
    std::function<std::expected<void, std::string>(std::string_view what, std::function<void()>)>
        spawn;
};

// Real sleeps and real detached threads.
[[nodiscard]] Runtime system_runtime();

// Writes the message and a line end to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Flushes both standard streams and ends the process with `status` at once: the detached
// threads still use the shared state, so nothing may be destroyed under them.
[[noreturn]] void end_without_teardown(int status);

// Starts a thread through the runtime, or ends the program with "failed to spawn thread".
void spawn_or_die(const Runtime& runtime, std::string_view what, std::function<void()> body);

} // namespace pilloscope
