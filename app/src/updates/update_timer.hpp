#pragma once
// The update timer thread.

#include <chrono>

#include "app.hpp"

namespace pilloscope {

inline constexpr std::chrono::milliseconds update_first_delay{20'000};
inline constexpr std::chrono::milliseconds update_pause{21'600'000};

// 20 s after start and every 21,620 s after that: a silent update check.
void update_timer_thread(const App& app);

} // namespace pilloscope
