// ~/.pilloscope/config.json, read from the file as the program reads it.

#include <pilloscope/config/config.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    static const bool home_set = (fuzz::fuzz_home(), true);
    (void)home_set;
    test_support::write_file(config_path(), fuzz::expand_nesting(fuzz::as_text(data, size)));
    const Config first = load_config();
    // Whatever the first read rewrote (missing keys filled in) reads back as the same.
    if (load_config() != first) {
        fuzz::violated("a second load_config differs from the first");
    }
    return 0;
}
