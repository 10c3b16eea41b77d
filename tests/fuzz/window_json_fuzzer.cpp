// ~/.pilloscope/window.json, read from the file as the first "get_layout" reads it.

#include <pilloscope/base/json_reader.hpp>

#include "hud/layout_file.hpp"

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    static const bool home_set = (fuzz::fuzz_home(), true);
    (void)home_set;
    test_support::write_file(window_json_path(), fuzz::expand_nesting(fuzz::as_text(data, size)));
    // Seeding and every copy walk the value recursively; the text round trip does the same,
    // so a value nested past what a stack holds fails here rather than at start-up.
    if (auto value = read_window_json()) {
        auto again = parse_json(dump_compact(*value), DuplicateKeys::last_wins);
        if (!again || *again != *value) {
            fuzz::violated("window.json's value does not survive being written and read again");
        }
    }
    return 0;
}
