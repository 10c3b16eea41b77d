#pragma once
// The rule by which the refresh's memories forget a folder: one not asked for within ten minutes
// is dropped, so scan folders where per-run clones and worktrees come and go do not grow them
// without bound. They look for such folders at most once a minute, so a refresh rarely pays for
// the look.

#include <chrono>
#include <map>

namespace pilloscope {

using IdleClock = std::chrono::steady_clock;

inline constexpr auto forget_idle_after = std::chrono::minutes(10);

// When a memory last looked for idle folders.
struct IdleLook {
    IdleClock::time_point last{};
};

// Whether a look is due at `now`, a minute after the last; notes it when it is.
inline bool idle_look_due(IdleLook& look, IdleClock::time_point now) {
    if (now - look.last < std::chrono::minutes(1)) {
        return false;
    }
    look.last = now;
    return true;
}

// Whether a folder last asked for at `asked` has been idle for `idle` at `now`.
inline bool idle_since(IdleClock::time_point asked, IdleClock::time_point now,
                       IdleClock::duration idle) {
    return now - asked >= idle;
}

// Erases the entries of `map` whose value's `asked` time is idle for `idle` at `now`.
template <class Key, class Value>
void forget_idle_entries(std::map<Key, Value>& map, IdleClock::time_point now,
                         IdleClock::duration idle) {
    std::erase_if(map, [&](const auto& item) { return idle_since(item.second.asked, now, idle); });
}

} // namespace pilloscope
