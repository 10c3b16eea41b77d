// A loop's three files together, from log to pill and the pill's JSON. The input holds the
// log, the summary and the checklist, separated by NUL bytes.

#include <pilloscope/base/status.hpp>
#include <pilloscope/loops/loop_analysis.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    const auto parts = fuzz::split_input(fuzz::as_text(data, size), 3);
    LoopInputs inputs;
    inputs.path = "/home/user/Dev/demo";
    inputs.project = "demo";
    inputs.nohup = parts[0];
    inputs.summary = parts[1];
    inputs.progress = parts[2];
    inputs.now = make_local(2026, 5, 14, 0, 30, 0);
    inputs.last_activity = make_local(2026, 5, 14, 0, 10, 0);
    const LoopStatus status = analyze(inputs);
    (void)to_json(std::vector<LoopStatus>{status});
    return 0;
}
