/*
 * Works out how long to wait before loading a stopped page again, doubling with each stop in a row
 * up to longest_revival_pause, and words the line that reports it.
 */
#include "pilloscope/platform/page_revival.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pilloscope::platform {

std::chrono::seconds revival_pause(unsigned ends_in_a_row) {
    std::chrono::seconds pause{1};
    // 0 or 1 stops give 1 s and 3 in a row give 4 s; the loop ends early once the cap is reached.
    for (unsigned n = 1; n < ends_in_a_row && pause < longest_revival_pause; ++n) {
        pause *= 2;
    }
    return std::min(pause, longest_revival_pause);
}

std::string page_ended_line(std::string_view page, std::string_view reason,
                            std::chrono::seconds pause) {
    return fmt::format("Pilloscope: the page {} stopped ({}); it is loaded again in {} s.", page,
                       reason, pause.count());
}

} // namespace pilloscope::platform
