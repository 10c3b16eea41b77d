// ~/.pilloscope/layout.json, read from the file as the HUD reads it.

#include "hud/layout_file.hpp"

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    static const bool home_set = (fuzz::fuzz_home(), true);
    (void)home_set;
    test_support::write_file(layout_path(), fuzz::expand_nesting(fuzz::as_text(data, size)));
    if (!load_layout().is_object()) {
        fuzz::violated("load_layout gave something other than an object");
    }
    return 0;
}
