// One line of the loop runner's log.

#include <pilloscope/loops/loop_log.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto line = pilloscope::fuzz::as_text(data, size);
    (void)pilloscope::parse_line(line);
    (void)pilloscope::parse_decimal_u32(line);
    return 0;
}
