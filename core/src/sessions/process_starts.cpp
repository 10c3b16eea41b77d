/*
 * Decides which session records still name a running process by comparing each record's saved
 * start with a fresh reading. read_start_table sends each record down one of two routes: a
 * procStart that looks like ps text, or any record when /proc/self/stat cannot be read, joins one
 * batched ps call run with TZ=UTC; the others get the start tick field of /proc/<pid>/stat, and
 * only when that pid leads its thread group. process_matches then accepts an empty procStart, ps
 * text equal after collapsing white space, or a digit string equal to the stored or freshly read
 * tick count. A pid outside 1..max_process_id never gets a table entry, so its record never
 * matches.
 */
#include "pilloscope/sessions/process_starts.hpp"

#include "session_text.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/lines.hpp"
#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <unistd.h>

namespace pilloscope {
namespace {

// Each line is split on white space; the first piece must be a decimal pid and the rest are joined
// with single spaces, so "42  a   b" gives pid 42 with lstart "a b", and a line holding only a pid
// gives an empty lstart.
void add_ps_starts(std::string_view output, StartTable& table) {
    const std::string text = decode_lenient(output);
    for (std::string_view line : split_lines(text)) {
        const auto pieces = split_white_space(line);
        if (pieces.empty()) {
            continue;
        }
        const auto pid = parse_decimal(pieces.front());
        if (!pid) {
            continue;
        }
        std::string start;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            if (i > 1) {
                start += ' ';
            }
            start.append(pieces[i]);
        }
        // Only lstart is assigned, so a ticks value set earlier for the same pid stays, and a
        // later line for the same pid replaces an earlier lstart.
        table[*pid].lstart = std::move(start);
    }
}

// Empty text is not all digits, so an empty procStart never counts as a tick count here.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty and all-digit texts are left to the /proc route; anything else is taken as ps text.
bool lstart_form(const std::string& start) {
    return !start.empty() && !all_digits(start);
}

// Empty when the file cannot be read, for example once the process has ended.
std::optional<std::string> proc_file(std::int64_t pid, std::string_view name) {
    auto text = read_file_bytes(fmt::format("/proc/{}/{}", pid, name));
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

// /proc also answers for thread ids, which ps does not list.
bool leads_its_group(std::int64_t pid) {
    const auto status = proc_file(pid, "status");
    if (!status) {
        return false;
    }
    // The leading newline anchors the key to the start of a line, so a field name that merely ends
    // in "Tgid:" is not taken.
    constexpr std::string_view key = "\nTgid:";
    const auto at = status->find(key);
    if (at == std::string::npos) {
        return false;
    }
    const std::string_view rest = std::string_view(*status).substr(at + key.size());
    // The value runs to the end of its line; a thread reports its group leader's id here, which
    // differs from its own, so it yields false.
    return parse_decimal(trim(rest.substr(0, rest.find('\n')))) == pid;
}

// Joins the ids with commas, e.g. {7, 9, 7} becomes "7,9,7"; with no ids ps is not run at all.
void add_ps_starts(const std::vector<std::int64_t>& pids, StartTable& table) {
    if (pids.empty()) {
        return;
    }
    std::string list;
    for (const auto pid : pids) {
        if (!list.empty()) {
            list += ',';
        }
        list += fmt::format("{}", pid);
    }
    ProcessOptions options;
    // With the zone fixed, the lstart text does not depend on the local time zone, so it can be
    // compared with the recorded text.
    options.environment = {{"TZ", "UTC"}};
    // When the program cannot be run the table is left as it was, and those records find no entry.
    if (const auto result = run_program({"ps", "-o", "pid=,lstart=", "-p", list}, options)) {
        add_ps_starts(result->out, table);
    }
}

} // namespace

// The command name sits in parentheses and may itself hold spaces or ")", so the search starts
// after the last ")".
std::optional<std::string> stat_start_ticks(std::string_view stat) {
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // After the command name come the state (field 3) and then the numeric fields, so the
    // start time (field 22) is the 20th piece from here. The kernel separates them by spaces.
    std::string_view rest = stat.substr(close + 1);
    int field = 2;
    while (!rest.empty()) {
        while (rest.starts_with(' ')) {
            rest.remove_prefix(1);
        }
        // Without a further space or newline the piece runs to the end of the text.
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        // Reached when a newline follows the skipped spaces; fewer than twenty pieces then yield
        // nothing.
        if (end == 0) {
            break;
        }
        if (++field == 22) {
            return std::string(rest.substr(0, end));
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

StartTable read_start_table(const std::vector<SessionFile>& records) {
    // Without a readable /proc every record goes to ps, whatever form its procStart has.
    const bool proc = ::access("/proc/self/stat", R_OK) == 0;
    StartTable table;
    std::vector<std::int64_t> for_ps;
    // Each pid's /proc files are read once, while ids for ps are kept even when repeated.
    std::set<std::int64_t> looked_at;
    for (const SessionFile& record : records) {
        const std::int64_t pid = record.pid;
        // ps refuses the whole list over one id it cannot take, and prints nothing.
        if (pid < 1 || pid > max_process_id) {
            continue;
        }
        if (!proc || lstart_form(record.proc_start)) {
            for_ps.push_back(pid);
            continue;
        }
        if (!looked_at.insert(pid).second) {
            continue;
        }
        // The entry is created even when the tick parse fails, leaving ticks empty so
        // process_matches reads stat again; a thread id gets no entry and so never matches.
        if (const auto stat = proc_file(pid, "stat"); stat && leads_its_group(pid)) {
            table[pid].ticks = stat_start_ticks(*stat);
        }
    }
    // One ps run covers all the collected ids after the loop.
    add_ps_starts(for_ps, table);
    return table;
}

bool process_matches(const SessionFile& record, const StartTable& table) {
    const auto found = table.find(record.pid);
    if (found == table.end()) {
        return false;
    }
    const ProcessStart& start = found->second;
    // An empty procStart matches as soon as the pid has any entry, whichever route produced it.
    if (record.proc_start.empty() ||
        (start.lstart && collapse_white_space(record.proc_start) == *start.lstart)) {
        return true;
    }
    // On Linux the assistant records the kernel's start tick count instead of the ps text.
    if (!all_digits(record.proc_start)) {
        return false;
    }
    // Ticks are compared as text, so a leading zero in the record would not match.
    if (start.ticks) {
        return *start.ticks == record.proc_start;
    }
    // Reached when the entry came from ps or its earlier tick parse failed; with no /proc the read
    // fails and the result is false.
    const auto stat = proc_file(record.pid, "stat");
    return stat && stat_start_ticks(*stat) == record.proc_start;
}

} // namespace pilloscope
