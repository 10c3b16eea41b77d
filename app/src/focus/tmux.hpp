#pragma once
// Selecting a session's pane when its terminal is a tmux pane's, through the `tmux` program
// on PATH and its default server.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

struct TmuxPane {
    std::string tty;     // "/dev/pts/N"
    std::string session; // "$N"
    std::string window;  // "@N"
    std::string pane;    // "%N"
    bool operator==(const TmuxPane&) const = default;
};

// Lines of "tty<TAB>$session<TAB>@window<TAB>%pane", as list_panes_format asks for. Lines
// whose ids do not have tmux's form are skipped, so nothing else reaches a tmux target.
[[nodiscard]] std::vector<TmuxPane> parse_panes(std::string_view output);

// Decimal process ids, one a line; other lines are skipped.
[[nodiscard]] std::vector<std::int64_t> parse_pids(std::string_view output);

// Selects the window and the pane whose terminal is `tty` and answers the process ids of the
// tmux clients showing that pane's session, whose terminals are the windows to bring
// forward. Empty when tmux is missing, no server runs or no pane has that terminal.
[[nodiscard]] std::vector<std::int64_t> select_tmux_pane(std::string_view tty);

} // namespace pilloscope
