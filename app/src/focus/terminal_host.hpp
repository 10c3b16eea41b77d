#pragma once
// Which terminal window hosts a session on an X11 desktop, from one process table and the
// list of client windows with the process that owns each. Pure: the table and the windows
// are read elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pilloscope/core.hpp>

namespace pilloscope {

// A top-level client window and the process id its _NET_WM_PID names.
struct ClientWindow {
    unsigned long id = 0;
    std::int64_t pid = 0;
    bool operator==(const ClientWindow&) const = default;
};

// The ancestors of `pid`, its parent first: at most 40, ending before the first process
// missing from the table or with an id below 2. Empty when `pid` itself is missing.
[[nodiscard]] std::vector<std::int64_t> ancestors(const ProcessTable& table, std::int64_t pid);

// The window of the nearest ancestor of `pid` that owns one; the first such window in the
// list when that process owns several. Nothing when no ancestor owns a window.
[[nodiscard]] std::optional<ClientWindow> terminal_window(const ProcessTable& table,
                                                          std::int64_t pid,
                                                          const std::vector<ClientWindow>& windows);

// The session's terminal device: "/dev/pts/N" (or "/dev/ttyX") from the table's terminal
// column when it has a device's form; nothing for "?" or anything else.
[[nodiscard]] std::optional<std::string> terminal_device(const ProcessTable& table,
                                                         std::int64_t pid);

// Whether an ancestor of `pid` is a tmux server, so its terminal is a tmux pane's.
[[nodiscard]] bool inside_tmux(const ProcessTable& table, std::int64_t pid);

// The desktop entry name of the editor whose program runs under `command` ("code" is
// "Visual Studio Code"), compared exactly; nothing for any other program.
[[nodiscard]] std::optional<std::string> editor_host(std::string_view command);

// How going to a session proceeds.
struct SessionJump {
    enum class Way {
        tmux,   // select the pane whose terminal is `tty`, then bring its clients' windows forward
        editor, // open the session's folder in the editor `editor`, which owns `window`
        window, // bring `window` forward
    };
    Way way = Way::window;
    unsigned long window = 0;
    std::string editor;
    std::string tty;
    bool operator==(const SessionJump&) const = default;
};

// A session with a terminal inside tmux goes to its pane; else to the window of its nearest
// ancestor that owns one, where an editor host opens the session's folder instead. Nothing
// when no host is found.
[[nodiscard]] std::optional<SessionJump> plan_jump(const ProcessTable& table, std::int64_t pid,
                                                   const std::vector<ClientWindow>& windows);

} // namespace pilloscope
