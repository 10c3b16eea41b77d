#pragma once
// A runner log for the benchmarks: one run whose steps are separated by the assistant's own
// output, some of it timestamped (those lines take the slower notice test).

#include <fmt/format.h>

#include <cstddef>
#include <string>

inline std::string make_log(std::size_t bytes, const std::string& head) {
    std::string log = "[21:00:00] ## Night loop started: until 06:00, at most 100000 steps\n";
    log.reserve(bytes + 4096);
    int second = 21 * 3600;
    auto stamp = [&] {
        second = (second + 7) % 86400;
        return fmt::format("[{:02}:{:02}:{:02}] ", second / 3600, second / 60 % 60, second % 60);
    };
    for (unsigned n = 1; log.size() < bytes; ++n) {
        log += stamp() + fmt::format("Step {}: starting (HEAD {})\n", n, head);
        for (int line = 0; line < 24; ++line) {
            log += "● Edit(src/module_" + std::to_string(line) +
                   ".rs) ⎿ Updated the parser to accept the new field names and reran tests\n";
            if (line % 8 == 0) {
                log += stamp() + "running the test suite again after the change\n";
            }
        }
        log += stamp() + fmt::format("Step {}: exit {}, {} commits, status progress on item {}\n",
                                     n, n % 9 == 0 ? 1 : 0, n % 3, n);
    }
    return log;
}
