#include "pilloscope/sessions/process_starts.hpp"

#include "session_text.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/lines.hpp"
#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace pilloscope {
namespace {

StartTable parse_start_table(std::string_view output) {
    StartTable table;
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
        table.insert_or_assign(*pid, std::move(start));
    }
    return table;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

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
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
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

StartTable read_start_table(const std::vector<std::int64_t>& pids) {
    std::string list;
    for (const auto pid : pids) {
        // ps refuses the whole list over one id it cannot take, and prints nothing.
        if (pid < 1 || pid > max_process_id) {
            continue;
        }
        if (!list.empty()) {
            list += ',';
        }
        list += fmt::format("{}", pid);
    }
    if (list.empty()) {
        return {};
    }
    ProcessOptions options;
    options.environment = {{"TZ", "UTC"}};
    const auto result = run_program({"ps", "-o", "pid=,lstart=", "-p", list}, options);
    if (!result) {
        return {};
    }
    return parse_start_table(result->out);
}

bool process_matches(const SessionFile& record, const StartTable& table) {
    const auto found = table.find(record.pid);
    if (found == table.end()) {
        return false;
    }
    if (record.proc_start.empty() || collapse_white_space(record.proc_start) == found->second) {
        return true;
    }
    // On Linux the assistant records the kernel's start tick count instead of the ps text.
    if (!all_digits(record.proc_start)) {
        return false;
    }
    const auto stat = read_file_bytes(fmt::format("/proc/{}/stat", record.pid));
    return stat && stat_start_ticks(*stat) == record.proc_start;
}

} // namespace pilloscope
