// The loop runner's whole log: its events, dated back from a fixed now, and its run key.

#include <pilloscope/loops/loop_files.hpp>
#include <pilloscope/loops/loop_log.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    const auto text = fuzz::as_text(data, size);
    const LocalDateTime now = make_local(2026, 5, 14, 0, 30, 0);
    const auto events = parse_nohup(text, now);
    for (const auto& event : events) {
        if (event.at > now) {
            fuzz::violated("a log event dated after now");
        }
    }
    (void)run_start_head(text);
    (void)run_key(text);
    return 0;
}
