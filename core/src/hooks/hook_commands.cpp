/*
 * Builds the shell command a hook runs, which creates the hooks folder under $HOME and leaves a
 * file there named after the shell's parent process, $PPID.json.
 */
#include "pilloscope/hooks/hook_commands.hpp"

namespace pilloscope {

std::string hook_command(std::string_view event) {
    std::string command = R"(d="$HOME/.pilloscope/hooks"; mkdir -p "$d")";
    if (event == "Notification") {
        // Notification input is written under a .tmp name and then renamed, so a reader never sees
        // a half-written file.
        command += R"( && cat > "$d/$PPID.tmp" && mv "$d/$PPID.tmp" "$d/$PPID.json")";
    } else {
        command += R"(; cat > /dev/null; echo '{"hook_event_name":")";
        command += event;
        command += R"("}' > "$d/$PPID.json")";
    }
    return command;
}

} // namespace pilloscope
