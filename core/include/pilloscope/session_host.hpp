#pragma once
// Which application hosts a session, and its terminal device, from one process table.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pilloscope {

struct ProcessEntry {
    std::string tty;
    std::int64_t ppid = 0;
    std::string command;
};
using ProcessTable = std::map<std::int64_t, ProcessEntry>;

struct Host {
    std::string app;
    std::optional<std::string> tty;
    // The bundle name, such as "Terminal".
    [[nodiscard]] std::string name() const;
    bool operator==(const Host&) const = default;
};

[[nodiscard]] ProcessTable parse_process_table(std::string_view ps_output);
[[nodiscard]] std::optional<Host> host_in(const ProcessTable& table, std::int64_t pid);
[[nodiscard]] std::optional<Host> session_host(std::int64_t pid);

} // namespace pilloscope
