#pragma once
// Which application hosts a session, and its terminal device, from one process table.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

struct ProcessEntry {
    std::string tty;
    std::int64_t ppid = 0;
    std::string command;
    bool operator==(const ProcessEntry&) const = default;
};
using ProcessTable = std::map<std::int64_t, ProcessEntry>;

struct Host {
    std::string app;                // the bundle path, up to and including ".app"
    std::optional<std::string> tty; // "/dev/tty..." when the session has such a terminal
    // The bundle name, such as "Terminal".
    [[nodiscard]] std::string name() const;
    bool operator==(const Host&) const = default;
};

// The output of `ps -axo pid=,ppid=,tty=,comm=`: lines of pid, parent pid, terminal and the
// command (its pieces joined with single spaces). Malformed lines are skipped; a later line
// for the same pid wins. Invalid UTF-8 is repaired.
[[nodiscard]] ProcessTable parse_process_table(std::string_view ps_output);

// The first of at most 40 ancestors of `pid` (its parent first) whose command names an
// application bundle. None when `pid` or an ancestor is missing or the walk reaches pid 1.
[[nodiscard]] std::optional<Host> host_in(const ProcessTable& table, std::int64_t pid);

// Runs ps once for the table; none when it cannot be started or no host is found (on Linux,
// where ps shows no bundle paths, that is the usual answer).
[[nodiscard]] std::optional<Host> session_host(std::int64_t pid);

} // namespace pilloscope
