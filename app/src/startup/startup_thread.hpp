#pragma once
// Running one piece of start-up work on a thread with a stack size of our choosing.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace pilloscope {

inline constexpr std::size_t startup_stack_size = 8 * 1024 * 1024;

// Runs `work` on a new thread with the given stack size and waits for it. Fails with the
// system's error text when the thread cannot be made (the stack size is refused, or the
// system has no threads left).
[[nodiscard]] std::expected<void, std::string> run_with_stack(std::size_t stack_size,
                                                              std::function<void()> work);

} // namespace pilloscope
