// A hook file ~/.pilloscope/hooks/<pid>.json, from text and from the file itself.

#include <pilloscope/hooks/hook_events.hpp>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    const std::string text = fuzz::expand_nesting(fuzz::as_text(data, size));
    static const bool home_set = (fuzz::fuzz_home(), true);
    (void)home_set;
    const auto parsed = parse_hook_event(text);
    test_support::write_file(hook_folder() / "7.json", text);
    const auto read = read_hook(7, "session-a");
    // The file says no more than its text: the same event, unless it names another session.
    const bool other_session =
        parsed && !parsed->session_id.empty() && parsed->session_id != "session-a";
    if (parsed && !other_session && (!read || read->event != *parsed)) {
        fuzz::violated("read_hook disagrees with parse_hook_event");
    }
    if ((!parsed || other_session) && read) {
        fuzz::violated("read_hook accepted what parse_hook_event refused");
    }
    return 0;
}
