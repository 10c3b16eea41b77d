/*
 * Reads a loop log one line at a time. It keeps the parsed lines that follow the latest Started
 * record, plus the latest run-start line and the commit named by the first step start after it.
 * `add` returns the roles each line took. `scan_run` feeds it a whole text, and `run_key` turns
 * the result into a key for the run.
 */
#include "pilloscope/loops/run_scan.hpp"

#include "loop_lines.hpp"
#include "pilloscope/base/unicode.hpp"

#include <fmt/format.h>

namespace pilloscope {
namespace {

constexpr std::string_view run_start_marker = "] ## Night loop started";

bool is_hex(std::string_view text) {
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    // An empty text is not a commit, so a step line with nothing between "HEAD " and ")" gives no
    // head.
    return !text.empty();
}

constexpr std::string_view step_marker = "] Step ";

std::optional<std::string> step_head(std::string_view line) {
    const std::size_t step = line.find(step_marker);
    if (step == std::string_view::npos) {
        return std::nullopt;
    }
    constexpr std::string_view starting = ": starting (HEAD ";
    const std::string_view after_step = line.substr(step + step_marker.size());
    const std::size_t head = after_step.find(starting);
    if (head == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view commit = after_step.substr(head + starting.size());
    // For "…] Step 3: starting (HEAD abc123 )" the part before ')' is "abc123 ", which trims to
    // "abc123". Without any ')', substr(0, npos) keeps the whole rest, so trailing text makes
    // is_hex fail.
    commit = trim(commit.substr(0, commit.find(')')));
    if (!is_hex(commit)) {
        return std::nullopt;
    }
    return std::string(commit);
}

} // namespace

LineRoles RunScan::add(std::string_view line) {
    LineRoles roles;
    if (auto parsed = parse_line(line)) {
        if (std::holds_alternative<Started>(parsed->second)) {
            // A Started record clears the earlier runs' lines, so `lines` holds only the latest
            // run; the Started line itself is still pushed below.
            lines.clear();
            roles.started = true;
        }
        roles.line = true;
        lines.push_back(std::move(*parsed));
    }
    if (line.find(run_start_marker) != std::string_view::npos) {
        run_started = true;
        // A new start marker forgets the old head, so the head comes from the first step line at
        // or after the latest start.
        start_head.reset();
        start_line = trim(line);
        roles.start_line = true;
    }
    if (run_started && !start_head) {
        start_head = step_head(line);
        roles.start_head = start_head.has_value();
    }
    return roles;
}

RunScan scan_run(std::string_view text) {
    RunScan scan;
    for_each_line(text, [&](std::string_view line) {
        scan.add(line);
        return true;
    });
    return scan;
}

// A part holding neither marker cannot set start_line or start_head, though parse_line may still
// accept it as a line.
bool could_take_a_role(std::string_view part) {
    return part.find(run_start_marker) != std::string_view::npos ||
           part.find(step_marker) != std::string_view::npos;
}

std::optional<std::string> run_start_head(std::string_view text) {
    return scan_run(text).start_head;
}

std::string run_key(std::string_view text) {
    return run_key(scan_run(text), text.size());
}

std::string run_key(const RunScan& scan, std::size_t text_bytes) {
    if (!scan.run_started) {
        // Before any run start the key is only the size, e.g. "1234 bytes", so any growth changes
        // it. After a start it is "start line|head", with an empty head until a step names one.
        return fmt::format("{} bytes", text_bytes);
    }
    return fmt::format("{}|{}", scan.start_line, scan.start_head.value_or(""));
}

} // namespace pilloscope
