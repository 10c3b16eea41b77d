// One record of ~/.claude/sessions, turned into its pill as a refresh does, and the
// neighbouring texts read from outside: a pill id and a /proc/<pid>/stat line.

#include <pilloscope/base/status.hpp>
#include <pilloscope/sessions/process_starts.hpp>
#include <pilloscope/sessions/session_records.hpp>
#include <pilloscope/sessions/session_status.hpp>
#include <pilloscope/sessions/sessions.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    const std::string text = fuzz::expand_nesting(fuzz::as_text(data, size));
    (void)session_pid(text);
    (void)stat_start_ticks(text);
    auto record = parse_session_file(text);
    if (!record) {
        return 0;
    }
    const Live live{std::move(*record), std::nullopt};
    const LoopStatus status = analyze_session(live, Transcript{}, std::nullopt, 1'778'716'800'000);
    (void)to_json(status);
    return 0;
}
