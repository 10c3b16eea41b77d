// The tail of a session transcript in JSON lines; tool calls are described on the way.

#include <pilloscope/sessions/transcripts.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text =
        pilloscope::fuzz::expand_nesting(pilloscope::fuzz::as_text(data, size));
    (void)pilloscope::parse_transcript(text);
    return 0;
}
