/*
 * Drives the tmux command line. select_tmux_pane lists every pane with list_panes_format, and
 * parse_panes keeps only well-formed rows. The pane whose device matches is selected, its window
 * first and then the pane itself, and list-clients on its session yields the client pids through
 * parse_pids. run_tmux turns any failure into empty output, so each step ends in an empty result
 * rather than an error.
 */
#include "focus/tmux.hpp"

#include <algorithm>
#include <charconv>

#include <pilloscope/base/ascii.hpp>
#include <pilloscope/base/lines.hpp>
#include <pilloscope/base/process.hpp>
#include <pilloscope/core.hpp>

namespace pilloscope {
namespace {

constexpr const char* list_panes_format = "#{pane_tty}\t#{session_id}\t#{window_id}\t#{pane_id}";

// Keeps every field, empty ones included: "a\t\tb" gives three pieces and a trailing tab gives an
// empty last one, so parse_panes' count check catches malformed rows.
std::vector<std::string_view> split_fields(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

// For example, "$12" passes for '$', while "$" and "$1a" fail.
bool tmux_id(std::string_view text, char sigil) {
    return text.size() > 1 && text[0] == sigil &&
           std::ranges::all_of(text.substr(1), is_ascii_digit);
}

std::string run_tmux(const std::vector<std::string>& argv) {
    auto ran = run_program(argv);
    return ran && ran->succeeded() ? ran->out : std::string();
}

} // namespace

std::vector<TmuxPane> parse_panes(std::string_view output) {
    std::vector<TmuxPane> panes;
    for (auto line : split_lines(output)) {
        auto fields = split_fields(line, '\t');
        if (fields.size() != 4 || !tmux_id(fields[1], '$') || !tmux_id(fields[2], '@') ||
            !tmux_id(fields[3], '%')) {
            continue;
        }
        panes.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                         std::string(fields[3])});
    }
    return panes;
}

std::vector<std::int64_t> parse_pids(std::string_view output) {
    std::vector<std::int64_t> pids;
    for (auto line : split_lines(output)) {
        std::int64_t pid = 0;
        auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
        // The whole line must parse as a number above 1, so "12x", "-5" and "1" are all dropped.
        if (error == std::errc() && end == line.data() + line.size() && pid > 1) {
            pids.push_back(pid);
        }
    }
    return pids;
}

std::vector<std::int64_t> select_tmux_pane(std::string_view tty) {
    auto panes = parse_panes(run_tmux({"tmux", "list-panes", "-a", "-F", list_panes_format}));
    auto pane = std::ranges::find(panes, tty, &TmuxPane::tty);
    if (pane == panes.end()) {
        return {};
    }
    (void)run_tmux({"tmux", "select-window", "-t", pane->window});
    (void)run_tmux({"tmux", "select-pane", "-t", pane->pane});
    return parse_pids(
        run_tmux({"tmux", "list-clients", "-t", pane->session, "-F", "#{client_pid}"}));
}

} // namespace pilloscope
