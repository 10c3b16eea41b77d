#pragma once
// When a page whose web process ended is loaded again: soon after a first end, later and later
// for a page that keeps ending, so that a page that cannot live never makes a busy loop.

#include <chrono>
#include <string>
#include <string_view>

namespace pilloscope::platform {

// A page that has shown this long since its last load counts as well: its next end is a first.
inline constexpr std::chrono::seconds page_well_after{60};
inline constexpr std::chrono::seconds longest_revival_pause{60};

// The pause before the next load after `ends_in_a_row` ends (1 for a first end, 0 counts as 1):
// 1 s, 2 s, 4 s and so on, doubling up to longest_revival_pause and staying there.
[[nodiscard]] std::chrono::seconds revival_pause(unsigned ends_in_a_row);

// The line on standard error that says which page ended, why (WebKit's words) and when it is
// loaded again.
[[nodiscard]] std::string page_ended_line(std::string_view page, std::string_view reason,
                                          std::chrono::seconds pause);

} // namespace pilloscope::platform
