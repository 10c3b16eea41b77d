/*
 * Pins the exact shell text that hook_command returns for three events, so any change to an
 * installed command shows up here.
 */
#include "pilloscope/hooks/hook_commands.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

TEST(HookCommands, ExactTexts) {
    // Notification saves standard input through a .tmp file and renames it into place; Stop and
    // SessionEnd discard the input and write a fixed event name.
    EXPECT_EQ(
        hook_command("Notification"),
        R"(d="$HOME/.pilloscope/hooks"; mkdir -p "$d" && cat > "$d/$PPID.tmp" && mv "$d/$PPID.tmp" "$d/$PPID.json")");
    EXPECT_EQ(
        hook_command("Stop"),
        R"(d="$HOME/.pilloscope/hooks"; mkdir -p "$d"; cat > /dev/null; echo '{"hook_event_name":"Stop"}' > "$d/$PPID.json")");
    EXPECT_EQ(
        hook_command("SessionEnd"),
        R"(d="$HOME/.pilloscope/hooks"; mkdir -p "$d"; cat > /dev/null; echo '{"hook_event_name":"SessionEnd"}' > "$d/$PPID.json")");
}

} // namespace
} // namespace pilloscope
