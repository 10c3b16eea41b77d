// Reading the loop runner's log on: the log so far (the part before the first NUL) read whole,
// then read on over the log as it is now (the part after it, with the first byte of the old part
// changed in place when the input says so) must give what a whole reading of it gives, or refuse.

#include "loops/log_resume.hpp"

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    const auto parts = fuzz::split_input(fuzz::as_text(data, size), 3);
    const std::string before(parts[0]);
    std::string now = before + std::string(parts[1]);
    // The third part, when given, says where a byte of the old part changes in place.
    if (!parts[2].empty() && !before.empty()) {
        const std::size_t at = static_cast<unsigned char>(parts[2][0]) % before.size();
        now[at] = static_cast<char>(now[at] ^ 0x20);
    }
    const LogReading then = read_log_bytes(before);
    // Over the bound an edit of a line that gave nothing to the answer is not looked for.
    if (then.memory.by_lines && now.compare(0, before.size(), before) != 0) {
        return 0;
    }
    const auto reads = resume_reads(then.memory, now.size());
    if (!reads) {
        return 0;
    }
    const std::string_view text(now);
    std::vector<std::string_view> checked;
    for (const ByteSpan& s : reads->checked) {
        checked.push_back(text.substr(s.from, s.size));
    }
    const auto on = read_log_on(then.memory, then.run, checked, text.substr(reads->rest_from));
    if (!on) {
        return 0;
    }
    const LogReading whole = read_log_bytes(now);
    if (on->unchanged) {
        if (then.run != whole.run || then.run_key != whole.run_key) {
            fuzz::violated("a log read on as unchanged differs from its whole reading");
        }
        return 0;
    }
    if (on->reading.run != whole.run || on->reading.run_key != whole.run_key) {
        fuzz::violated("a log read on differs from its whole reading");
    }
    return 0;
}
