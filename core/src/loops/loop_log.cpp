/*
 * Parses the loop's nohup log into timed events and dates them. parse_line takes only lines shaped
 * "[hh:mm:ss] " followed by a run start, a step start or end, a run end, or a notice that mentions
 * stopping, a deadline or max steps; anything else gives none. date_lines then walks the lines
 * from last to first and places each at the latest moment not after the line that follows it,
 * starting from now, so a log that crosses midnight gets earlier days for its earlier lines.
 */
#include "pilloscope/loops/loop_log.hpp"

#include "pilloscope/base/unicode.hpp"
#include "pilloscope/loops/run_scan.hpp"

#include <limits>

namespace pilloscope {
namespace {

constexpr std::string_view run_start_prefix = "## Night loop started: until ";
constexpr std::string_view run_end_prefix = "## Night loop finished";
constexpr std::string_view step_prefix = "Step ";

// Digits only after an optional sign; none on overflow or when no digit follows.
std::optional<std::uint64_t> parse_magnitude(std::string_view digits, std::uint64_t limit) {
    // An empty magnitude, as after a lone sign, is rejected here.
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps value at most limit, so the next value * 10 + 9 stays
        // far inside 64 bits for the 32-bit limits the callers pass.
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<std::int32_t> parse_decimal_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // A negative number may reach one past the maximum: "-2147483648" parses, while "+2147483648"
    // gives none.
    const auto magnitude = parse_magnitude(text, negative ? max + 1 : max);
    if (!magnitude) {
        return std::nullopt;
    }
    // Negating in 64 bits keeps 2147483648 from overflowing before the narrowing cast.
    const auto signed_value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -signed_value : signed_value);
}

std::string_view first_word(std::string_view text) {
    const auto words = split_white_space(text);
    return words.empty() ? std::string_view{} : words.front();
}

// The text after the first `marker`, up to the next `marker` (or the end); none without one.
std::optional<std::string_view> between_markers(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view after = text.substr(at + marker.size());
    // For "12 steps at most 5 b" and the marker "at most " this gives " 5 b".
    return after.substr(0, after.find(marker));
}

// Most log lines end in a plain ASCII character; only the others need the Unicode trim.
std::string_view trim_line_end(std::string_view line) {
    if (!line.empty()) {
        const auto last = static_cast<unsigned char>(line.back());
        // Space and the bytes 0x09 to 0x0D are ASCII white space; any other ASCII last byte means
        // there is nothing to trim, while a byte of 0x80 or more may end a Unicode space.
        if (last < 0x80 && last != ' ' && (last < 0x09 || last > 0x0D)) {
            return line;
        }
    }
    return trim_end(line);
}

std::optional<LogLine> parse_run_start(std::string_view rest) {
    const std::string_view after = rest.substr(run_start_prefix.size());
    // The deadline is read from the five characters right after the prefix; "## Night loop
    // started: until 06:30, at most 12 steps" gives 06:30 and, through first_word of "12 steps",
    // 12 steps.
    const auto until = parse_hm(after.substr(0, 5));
    if (!until) {
        return std::nullopt;
    }
    std::uint32_t max_steps = 0;
    if (const auto limit = between_markers(after, "at most ")) {
        // A missing or unreadable limit leaves 0 instead of rejecting the line.
        max_steps = parse_decimal_u32(first_word(*limit)).value_or(0);
    }
    return Started{*until, max_steps};
}

// Traced for "Step 3: exit 0, 2 commits, status DONE": after_exit is "0, 2 commits, status DONE",
// so the code is 0, the commits 2 and the status "DONE".
std::optional<LogLine> parse_step_end(std::uint32_t n, std::string_view after_exit) {
    const std::size_t comma = after_exit.find(", ");
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const auto code = parse_decimal_i32(after_exit.substr(0, comma));
    if (!code) {
        return std::nullopt;
    }
    const std::string_view remainder = after_exit.substr(comma + 2);
    const auto commits = parse_decimal_u32(first_word(remainder));
    if (!commits) {
        return std::nullopt;
    }
    std::string status;
    // The status is optional and stays empty without its marker; a second "status " in the text
    // ends it early.
    if (const auto text = between_markers(remainder, "status ")) {
        status = trim(*text);
    }
    return StepEnd{std::move(status), n, *code, *commits};
}

std::optional<LogLine> parse_step(std::string_view rest) {
    const std::string_view after = rest.substr(step_prefix.size());
    // The first ": " ends the step number, so "Step 3 starting" without a colon gives none.
    const std::size_t colon = after.find(": ");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto n = parse_decimal_u32(after.substr(0, colon));
    if (!n) {
        return std::nullopt;
    }
    const std::string_view tail = after.substr(colon + 2);
    if (tail.starts_with("starting")) {
        return StepStart{*n};
    }
    if (tail.starts_with("exit ")) {
        return parse_step_end(*n, tail.substr(5));
    }
    return std::nullopt;
}

std::optional<LogLine> parse_rest(std::string_view rest) {
    // A line that starts with a run start or with "Step " is decided by its own parser; one that
    // fails to parse gives none and is never taken as a notice, even with "stopping" in it.
    if (rest.starts_with(run_start_prefix)) {
        return parse_run_start(rest);
    }
    if (rest.starts_with(step_prefix)) {
        return parse_step(rest);
    }
    if (rest.starts_with(run_end_prefix)) {
        return Finished{};
    }
    // Lowercased so that "Deadline" or "MAX STEPS" match too; the notice keeps the original text.
    const std::string lower = to_lower(rest);
    if (lower.find("stopping") != std::string::npos ||
        lower.find("deadline") != std::string::npos ||
        lower.find("max steps") != std::string::npos) {
        return Notice{std::string(rest)};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    // Only '+' is skipped as a sign; "-1" then fails in parse_magnitude at the '-'.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    }
    const auto value = parse_magnitude(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

std::optional<TimedLogLine> parse_line(std::string_view line) {
    // Cheap byte tests first: most of a log is the assistant's own output.
    if (line.size() < 11 || line[0] != '[') {
        return std::nullopt;
    }
    line = trim_line_end(line);
    // After trimming, the size is checked again: '[' at 0, eight time characters, ']' at 9 and a
    // space at 10, so the event text starts at 11.
    if (line.size() < 11 || line[9] != ']' || line[10] != ' ') {
        return std::nullopt;
    }
    const auto time = parse_hms(line.substr(1, 8));
    if (!time) {
        return std::nullopt;
    }
    auto kind = parse_rest(line.substr(11));
    if (!kind) {
        return std::nullopt;
    }
    return std::pair{*time, std::move(*kind)};
}

std::vector<LogEvent> parse_nohup(std::string_view text, LocalDateTime now) {
    return date_lines(scan_run(text).lines, now);
}

std::vector<LogEvent> date_lines(std::vector<TimedLogLine> lines, LocalDateTime now) {
    // The events are sized first and filled from the back, since each date depends on the one
    // after it.
    std::vector<LogEvent> events(lines.size());
    LocalDateTime reference = now;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const TimeOfDay time = lines[i].first;
        std::int64_t day = day_number(reference);
        // A time later in the day than the reference belongs to the day before: with now at 01:10,
        // a last line at 23:50 is dated yesterday, and a line at 23:40 before it stays on that
        // day; an equal time keeps the day.
        if (time > time_of_day(reference)) {
            --day;
        }
        reference = at_day(day, time);
        events[i] = LogEvent{reference, std::move(lines[i].second)};
    }
    return events;
}

} // namespace pilloscope
