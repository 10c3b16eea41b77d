// The loop's PROGRESS.md checklist.

#include <pilloscope/loops/loop_files.hpp>

#include "fuzz_support.hpp"

// Feeds the raw bytes as text to parse_progress and discards the result, so only crashes count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)pilloscope::parse_progress(pilloscope::fuzz::as_text(data, size));
    return 0;
}
