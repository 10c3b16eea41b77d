// ~/.pilloscope/dismissed.json, from text and from the file.

#include <pilloscope/list/dismissals_file.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    static const bool home_set = (fuzz::fuzz_home(), true);
    (void)home_set;
    const std::string text = fuzz::expand_nesting(fuzz::as_text(data, size));
    const auto parsed = parse_dismissed(text);
    if (parsed) {
        for (const auto& [id, value] : *parsed) {
            (void)parse_dismissal_time(value);
        }
        // The program rewrites the file it read: what it writes must read back the same.
        if (parse_dismissed(dismissed_to_json(*parsed)) != parsed) {
            fuzz::violated("dismissed_to_json does not read back");
        }
    }
    test_support::write_file(dismissed_path(), text);
    if (load_dismissed() != parsed.value_or(DismissalMap{})) {
        fuzz::violated("load_dismissed disagrees with parse_dismissed");
    }
    return 0;
}
