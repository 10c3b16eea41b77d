#include "runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <pthread.h>

namespace pilloscope {

Runtime system_runtime() {
    Runtime runtime;
    runtime.sleep = [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
        return true;
    };
    runtime.spawn = [](std::string_view what,
                       std::function<void()> body) -> std::expected<void, std::string> {
        try {
            // Named so that top, perf and /proc tell the threads apart (at most 15 bytes).
            std::thread([name = std::string(what.substr(0, 15)), body = std::move(body)] {
                (void)pthread_setname_np(pthread_self(), name.c_str());
                body();
            }).detach();
        } catch (const std::system_error& e) {
            return std::unexpected(e.code().message());
        }
        return {};
    };
    return runtime;
}

void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    // Detached threads may still run; _Exit ends the process without racing them through
    // static destructors.
    std::_Exit(101);
}

void end_without_teardown(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void spawn_or_die(const Runtime& runtime, std::string_view what, std::function<void()> body) {
    if (auto started = runtime.spawn(what, std::move(body)); !started) {
        fatal(fmt::format("failed to spawn thread: {}", started.error()));
    }
}

} // namespace pilloscope
