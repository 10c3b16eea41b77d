// The assistant's ~/.claude/settings.json: read, the hooks turned on and off again through the
// file, and read again. Every step must leave a file that reads and keeps the user's own keys.

#include <pilloscope/hooks/hook_settings.hpp>
#include <pilloscope/hooks/hook_settings_file.hpp>
#include <pilloscope/hooks/hook_settings_json.hpp>

#include "fuzz_support.hpp"

namespace {

using pilloscope::Json;

// Every top-level key but "hooks" of `before` is in `after` with the same value.
bool keeps_user_keys(const Json& before, const Json& after) {
    if (!before.is_object()) {
        return after == before;
    }
    if (!after.is_object()) {
        return false;
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() == "hooks") {
            continue;
        }
        const auto found = after.find(it.key());
        if (found == after.end() || *found != it.value()) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pilloscope;
    const auto& home = fuzz::fuzz_home();
    const std::string text = fuzz::expand_nesting(fuzz::as_text(data, size));
    std::error_code ignored;
    std::filesystem::remove(home / ".claude" / "settings.json.pilloscope-backup", ignored);
    test_support::write_file(home / ".claude" / "settings.json", text);

    const auto original = read_settings();
    if (!original) {
        return 0;
    }
    // What the writer prints, the reader gives back unchanged.
    const auto reprinted = parse_settings(print_settings(*original));
    if (!reprinted || *reprinted != *original) {
        fuzz::violated("print_settings does not read back as the value printed");
    }

    if (set_hooks(true)) {
        const auto on = read_settings();
        if (!on) {
            fuzz::violated("the settings do not read after the hooks were added");
        }
        if (!keeps_user_keys(*original, *on)) {
            fuzz::violated("adding the hooks changed one of the user's keys");
        }
    }
    if (set_hooks(false)) {
        const auto off = read_settings();
        if (!off) {
            fuzz::violated("the settings do not read after the hooks were removed");
        }
        if (!keeps_user_keys(*original, *off)) {
            fuzz::violated("removing the hooks changed one of the user's keys");
        }
        if (has_hooks(*off)) {
            fuzz::violated("a hook of ours is left after removing them");
        }
    }
    return 0;
}
