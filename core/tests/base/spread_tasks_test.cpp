/*
 * Checks that spread_tasks runs each of count tasks exactly once, keeping them on the calling
 * thread or spreading them over other threads depending on how long they take and on the third
 * argument.
 */
#include "pilloscope/base/spread_tasks.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

namespace pilloscope {
namespace {

using namespace std::chrono_literals;

// Tasks can run on several threads at once, so the per-task counts and the set of thread ids are
// updated under the mutex.
struct Seen {
    std::mutex mutex;
    std::vector<int> runs;
    std::set<std::thread::id> threads;
    void add(std::size_t task) {
        std::lock_guard lock(mutex);
        ++runs[task];
        threads.insert(std::this_thread::get_id());
    }
};

// Forty instant tasks with 10 s passed as the third argument stay on one thread, the caller's.
// Forty 2 ms tasks with 0 passed are expected to use more than one thread, but only when
// usable_cores() reports more than one core.
TEST(SpreadTasks, QuickWorkStaysOnTheCallingThreadAndSlowWorkIsShared) {
    struct Case {
        const char* name;
        std::size_t count;
        std::chrono::milliseconds each;
        std::chrono::milliseconds alone;
        bool shared;
    };
    const Case cases[] = {
        {"nothing to do", 0, 0ms, 0ms, false},
        {"quick tasks", 40, 0ms, 10s, false},
        {"slow tasks", 40, 2ms, 0ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        seen.runs.assign(c.count, 0);
        spread_tasks(
            c.count,
            [&](std::size_t task) {
                std::this_thread::sleep_for(c.each);
                seen.add(task);
            },
            c.alone);
        EXPECT_EQ(seen.runs, std::vector<int>(c.count, 1)) << "each task exactly once";
        if (!c.shared) {
            EXPECT_LE(seen.threads.size(), 1u);
            EXPECT_TRUE(c.count == 0 || seen.threads.contains(std::this_thread::get_id()));
        } else if (usable_cores() > 1) {
            EXPECT_GT(seen.threads.size(), 1u);
        }
    }
}

} // namespace
} // namespace pilloscope
