#pragma once
// Spreads the independent reads of one status list over the processor cores this process may
// use: each project's reading is dominated by its folder walk and its git run, and a refresh
// that reads them one after another leaves every core but one idle.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace pilloscope {

// The cores this process may run on (its affinity mask), at least 1 and at most 8.
inline std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(count), 1, 8);
}

// Runs task(0) .. task(count - 1), each exactly once, on the calling thread and helper threads
// that are joined before this returns. Tasks must not throw. Should a helper thread fail to
// start, the remaining threads do its share.
template <class Task> void spread_tasks(std::size_t count, Task&& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            task(i);
        }
    };
    std::vector<std::jthread> helpers;
    const std::size_t wanted = std::min(count, usable_cores());
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
}

} // namespace pilloscope
