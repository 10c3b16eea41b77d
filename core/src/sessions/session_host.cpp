/*
 * Finds the application bundle that hosts a session process by walking parent links in one ps
 * snapshot. session_host runs ps once for every process with pid, ppid, tty and command;
 * parse_process_table keys these by pid; host_in starts at the session's parent and climbs at most
 * 40 ancestors, returning the first whose command holds a ".app" bundle path, together with the
 * session's terminal as a /dev path when it is named tty*. Host::name gives the bundle's last path
 * piece without ".app".
 */
#include "pilloscope/sessions/session_host.hpp"

#include "session_text.hpp"

#include "pilloscope/base/lines.hpp"
#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"

namespace pilloscope {
namespace {

// Bounds the walk, so parent links that form a cycle in the snapshot still end.
constexpr std::size_t max_ancestors = 40;

// The bundle path a command names: up to the first ".app/", or the whole of one ending ".app".
std::optional<std::string> bundle_of(std::string_view command) {
    if (const auto at = command.find(".app/"); at != std::string_view::npos) {
        // The cut keeps ".app" but not the slash after it: "/A/Term.app/Contents/Term" gives
        // "/A/Term.app".
        return std::string(command.substr(0, at + 4));
    }
    if (command.size() >= 4 && command.ends_with(".app")) {
        return std::string(command);
    }
    return std::nullopt;
}

} // namespace

// "/A/Term.app" gives "Term"; a last piece without ".app" is returned whole, and a path ending in
// "/" gives an empty name.
std::string Host::name() const {
    const auto slash = app.rfind('/');
    std::string_view last = slash == std::string::npos ? std::string_view(app)
                                                       : std::string_view(app).substr(slash + 1);
    if (last.size() >= 4 && last.ends_with(".app")) {
        last.remove_suffix(4);
    }
    return std::string(last);
}

// Lines with fewer than three pieces or with a non-numeric pid or ppid are skipped; pieces after
// the tty are rejoined with single spaces into the command, so runs of spaces inside it collapse,
// and a later line with the same pid replaces the earlier one.
ProcessTable parse_process_table(std::string_view ps_output) {
    ProcessTable table;
    const std::string text = decode_lenient(ps_output);
    for (std::string_view line : split_lines(text)) {
        const auto pieces = split_white_space(line);
        if (pieces.size() < 3) {
            continue;
        }
        const auto pid = parse_decimal(pieces[0]);
        const auto ppid = parse_decimal(pieces[1]);
        if (!pid || !ppid) {
            continue;
        }
        ProcessEntry entry{std::string(pieces[2]), *ppid, {}};
        for (std::size_t i = 3; i < pieces.size(); ++i) {
            if (i > 3) {
                entry.command += ' ';
            }
            entry.command.append(pieces[i]);
        }
        table.insert_or_assign(*pid, std::move(entry));
    }
    return table;
}

std::optional<Host> host_in(const ProcessTable& table, std::int64_t pid) {
    const auto session = table.find(pid);
    if (session == table.end()) {
        return std::nullopt;
    }
    std::optional<std::string> tty;
    if (session->second.tty.size() >= 3 && session->second.tty.starts_with("tty")) {
        tty = "/dev/" + session->second.tty;
    }
    // The session's own command is never examined, only its ancestors.
    std::int64_t ancestor = session->second.ppid;
    for (std::size_t examined = 0; examined < max_ancestors; ++examined) {
        const auto found = table.find(ancestor);
        if (found == table.end()) {
            // A parent missing from the snapshot ends the search with no host.
            return std::nullopt;
        }
        if (auto app = bundle_of(found->second.command)) {
            return Host{std::move(*app), tty};
        }
        ancestor = found->second.ppid;
        // A parent id of 0 or 1 ends the walk, so process 1 is never examined.
        if (ancestor < 2) {
            return std::nullopt;
        }
    }
    // Forty ancestors were examined without finding a bundle.
    return std::nullopt;
}

// No host when ps cannot be run.
std::optional<Host> session_host(std::int64_t pid) {
    const auto result = run_program({"ps", "-axo", "pid=,ppid=,tty=,comm="});
    if (!result) {
        return std::nullopt;
    }
    return host_in(parse_process_table(result->out), pid);
}

} // namespace pilloscope
