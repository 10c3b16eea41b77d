#pragma once
// Spreads the independent reads of one status list over the processor cores this process may
// use: a project read for the first time is dominated by its folder walk and its git run, and
// a refresh that reads them one after another leaves every core but one idle. A refresh in
// which nothing changed is a few milliseconds of work, less than starting and joining helper
// threads costs on a machine with many cores, so helpers start only once the work proves slow.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace pilloscope {

// How long the calling thread works alone before helpers join it.
inline constexpr std::chrono::milliseconds spread_after{5};

// The cores this process may run on (its affinity mask), at least 1 and at most 8. The cap: the
// reads mostly wait on the disk and on the git and ps runs they start, which more threads speed
// up less and less, and a program that runs in the background should not take every core of a
// large machine for one refresh.
inline std::size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(count), 1, 8);
}

// Runs task(0) .. task(count - 1), each exactly once, in order of their numbers on the calling
// thread; once `alone` has passed and tasks remain, helper threads (one fewer than the usable
// cores) take tasks too. Helpers are joined before this returns. Tasks must not throw. Should a
// helper thread fail to start, the remaining threads do its share.
template <class Task>
void spread_tasks(std::size_t count, Task&& task,
                  std::chrono::steady_clock::duration alone = spread_after) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            task(i);
        }
    };
    const std::size_t wanted = std::min(count, usable_cores());
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::jthread> helpers;
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        task(i);
        if (wanted > 1 && std::chrono::steady_clock::now() - started >= alone) {
            for (std::size_t h = 1; h < wanted; ++h) {
                try {
                    helpers.emplace_back(work);
                } catch (const std::system_error&) {
                    break;
                }
            }
            work();
            break;
        }
    }
}

} // namespace pilloscope
