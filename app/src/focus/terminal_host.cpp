/*
 * Works out, from one parsed process table and the window list, how to reach the terminal that
 * hosts a process. ancestors walks parent ids upward, and terminal_window, inside_tmux and
 * plan_jump all build on that chain. terminal_device and editor_host check the table's tty and
 * command columns against fixed forms. plan_jump chooses tmux when the process has a device and a
 * tmux ancestor; otherwise it chooses the nearest ancestor's window, tagged as an editor when that
 * window's command is a known editor program.
 */
#include "focus/terminal_host.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <pilloscope/base/ascii.hpp>

namespace pilloscope {
namespace {

// Caps the walk, so even a parent chain in the table that loops still ends.
constexpr int most_ancestors = 40;

// The editors that open a session's folder themselves, by the name their window's process
// runs under on Linux.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> editor_programs = {{
    {"code", "Visual Studio Code"},
    {"code-insiders", "Visual Studio Code - Insiders"},
    {"codium", "VSCodium"},
    {"cursor", "Cursor"},
    {"windsurf", "Windsurf"},
    {"zed", "Zed"},
    {"zed-editor", "Zed"},
}};

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_ascii_digit);
}

bool all_alphanumeric(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, is_ascii_alphanumeric);
}

} // namespace

std::vector<std::int64_t> ancestors(const ProcessTable& table, std::int64_t pid) {
    std::vector<std::int64_t> chain;
    auto it = table.find(pid);
    while (it != table.end() && chain.size() < most_ancestors) {
        std::int64_t parent = it->second.ppid;
        // Ids 0 and 1 end the chain, so init is never reported as a host.
        if (parent < 2) {
            break;
        }
        it = table.find(parent);
        if (it == table.end()) {
            break;
        }
        // Only parents present in the table are kept, so inside_tmux and plan_jump can look each
        // one up with at() without a miss.
        chain.push_back(parent);
    }
    return chain;
}

std::optional<ClientWindow> terminal_window(const ProcessTable& table, std::int64_t pid,
                                            const std::vector<ClientWindow>& windows) {
    for (auto ancestor : ancestors(table, pid)) {
        // The process itself is not checked, only its ancestors, nearest first. For a shell 300
        // under terminal 200 under 100, a window owned by 200 is returned even if 100 also owns
        // one.
        auto owned = std::ranges::find(windows, ancestor, &ClientWindow::pid);
        if (owned != windows.end()) {
            return *owned;
        }
    }
    return std::nullopt;
}

std::optional<std::string> terminal_device(const ProcessTable& table, std::int64_t pid) {
    auto it = table.find(pid);
    if (it == table.end()) {
        return std::nullopt;
    }
    std::string_view tty = it->second.tty;
    // For example, "pts/3" becomes "/dev/pts/3", while "?", "pts/" and "pts/3a" give nothing.
    if ((tty.starts_with("pts/") && all_digits(tty.substr(4))) ||
        (tty.starts_with("tty") && all_alphanumeric(tty.substr(3)))) {
        return "/dev/" + std::string(tty);
    }
    return std::nullopt;
}

bool inside_tmux(const ProcessTable& table, std::int64_t pid) {
    return std::ranges::any_of(ancestors(table, pid), [&](std::int64_t ancestor) {
        // Matches on the command's prefix, so any command starting with "tmux" counts.
        return table.at(ancestor).command.starts_with("tmux");
    });
}

std::optional<std::string> editor_host(std::string_view command) {
    auto found = std::ranges::find(editor_programs, command,
                                   &std::pair<std::string_view, std::string_view>::first);
    if (found == editor_programs.end()) {
        return std::nullopt;
    }
    return std::string(found->second);
}

std::optional<SessionJump> plan_jump(const ProcessTable& table, std::int64_t pid,
                                     const std::vector<ClientWindow>& windows) {
    SessionJump jump;
    if (auto tty = terminal_device(table, pid); tty && inside_tmux(table, pid)) {
        jump.way = SessionJump::Way::tmux;
        jump.tty = std::move(*tty);
        return jump;
    }
    auto window = terminal_window(table, pid, windows);
    if (!window) {
        return std::nullopt;
    }
    jump.window = window->id;
    // The window's owner is one of the ancestors, which are all in the table, so at() finds it.
    if (auto editor = editor_host(table.at(window->pid).command)) {
        jump.way = SessionJump::Way::editor;
        jump.editor = std::move(*editor);
    }
    return jump;
}

} // namespace pilloscope
