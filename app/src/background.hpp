#pragma once
// The hooks offer and the update timer threads.

#include <chrono>

#include "app.hpp"

namespace pilloscope {

inline constexpr std::chrono::milliseconds hooks_offer_delay{3'000};
inline constexpr std::chrono::milliseconds update_first_delay{20'000};
inline constexpr std::chrono::milliseconds update_pause{21'600'000};

// Once, 3 s after start: the session hooks offer.
void hooks_offer_thread(const App& app);

// 20 s after start and every 21,620 s after that: a silent update check.
void update_timer_thread(const App& app);

} // namespace pilloscope
