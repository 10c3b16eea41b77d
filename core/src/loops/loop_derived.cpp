#include "loop_derived.hpp"

#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/text.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <unordered_map>

namespace pilloscope {
namespace {

// How many of the latest step durations the average covers.
constexpr std::size_t average_window = 8;

// Fewer finished steps say too little about a loop's pace: until there are this many, the stall
// threshold is the configured one and no step counts as running long.
constexpr std::size_t steps_for_pace = 3;
// Once the pace is known the threshold follows the average step, within bounds: a loop of quick
// steps still gets half the configured quiet before it counts as stalled, and one of slow steps
// at most three times it, so that a stuck loop is still noticed in good time.
constexpr std::int64_t threshold_floor_divisor = 2;
constexpr std::int64_t threshold_cap_factor = 3;
// A step runs long when it has taken more than twice the usual step, counting the usual step as
// at least a minute so that a loop of sub-minute steps is not flagged after one minute...
constexpr std::int64_t long_step_factor = 2;
constexpr std::int64_t shortest_usual_step = 1; // minutes
// ...and only once the project has been quiet this long, so that a long step that is still
// changing files is not called out.
constexpr std::int64_t long_step_quiet = 6; // minutes

std::vector<std::int64_t> step_durations(const std::vector<LogEvent>& events) {
    std::unordered_map<std::uint32_t, LocalDateTime> first_start;
    for (const LogEvent& e : events) {
        if (const auto* start = std::get_if<StepStart>(&e.kind)) {
            first_start.try_emplace(start->n, e.at);
        }
    }
    std::vector<std::int64_t> durations;
    for (const LogEvent& e : events) {
        if (const auto* end = std::get_if<StepEnd>(&e.kind)) {
            if (const auto found = first_start.find(end->n); found != first_start.end()) {
                durations.push_back(seconds_between(found->second, e.at));
            }
        }
    }
    return durations;
}

// The mean of the latest durations in whole minutes, halves rounded away from zero.
std::optional<std::int64_t> average_minutes(const std::vector<std::int64_t>& durations) {
    if (durations.empty()) {
        return std::nullopt;
    }
    const std::size_t count = std::min(durations.size(), average_window);
    std::int64_t sum = 0;
    for (std::size_t i = durations.size() - count; i < durations.size(); ++i) {
        sum = sat_add(sum, durations[i]);
    }
    // Durations are never negative, so rounding half up is rounding half away from zero.
    const std::int64_t divisor = static_cast<std::int64_t>(count) * 60;
    return sat_add(sum / divisor, (sum % divisor) * 2 >= divisor ? 1 : 0);
}

// The text of a stop notice up to its first sentence end or semicolon.
std::string stop_reason_of(std::string_view text) {
    text = text.substr(0, text.find(". "));
    text = text.substr(0, text.find(';'));
    return std::string(trim(text));
}

} // namespace

std::int64_t seconds_between(LocalDateTime from, LocalDateTime to) {
    return std::max<std::int64_t>(whole_seconds_between(from, to), 0);
}

std::int64_t minutes_between(LocalDateTime from, LocalDateTime to) {
    return seconds_between(from, to) / 60;
}

std::optional<Derived> derive(const LoopInputs& inputs, ParsedTexts parsed) {
    if (parsed.events.empty()) {
        return std::nullopt;
    }
    Derived d;
    d.events = std::make_shared<const std::vector<LogEvent>>(std::move(parsed.events));
    d.tally = std::move(parsed.tally);
    d.summary = std::move(parsed.summary);
    const auto durations = step_durations(*d.events);
    d.timed_steps = durations.size();
    d.average = average_minutes(durations);

    std::optional<std::string> last_status;
    for (const LogEvent& e : *d.events) {
        if (const auto* started = std::get_if<Started>(&e.kind)) {
            if (started->max_steps != 0) {
                d.max_steps = started->max_steps;
            }
        } else if (const auto* start = std::get_if<StepStart>(&e.kind)) {
            d.step = start->n;
        } else if (const auto* end = std::get_if<StepEnd>(&e.kind)) {
            d.step = end->n;
            last_status = end->status;
        } else if (const auto* notice = std::get_if<Notice>(&e.kind)) {
            d.stop_reason = stop_reason_of(notice->text);
        }
    }

    const std::string upper_status = last_status ? to_upper(*last_status) : std::string();
    const auto* last_notice = std::get_if<Notice>(&d.last().kind);
    d.blocked = upper_status.starts_with("BLOCKED") ||
                (last_notice != nullptr &&
                 to_lower(last_notice->text).find("blocked") != std::string::npos);
    d.finished_by_status = upper_status.starts_with("DONE");

    const std::int64_t stall = inputs.stall_minutes;
    d.threshold = stall;
    if (d.timed_steps >= steps_for_pace) {
        d.threshold = std::min(std::max(*d.average, stall / threshold_floor_divisor),
                               sat_mul(threshold_cap_factor, stall));
    }
    if (!d.summary.next.empty()) {
        d.working_on = shorten(d.summary.next, 46);
    } else if (d.tally.next_task) {
        d.working_on = shorten(*d.tally.next_task, 46);
    }
    return d;
}

void add_clock(Derived& d, const LoopInputs& inputs) {
    d.quiet = minutes_between(inputs.last_activity.value_or(d.last().at), inputs.now);
    d.step_elapsed.reset();
    if (d.last_is<StepStart>()) {
        d.step_elapsed = minutes_between(d.last().at, inputs.now);
    }
    d.running_long =
        d.last_is<StepStart>() && d.timed_steps >= steps_for_pace && d.quiet >= long_step_quiet &&
        *d.step_elapsed > sat_mul(long_step_factor, std::max(*d.average, shortest_usual_step));
}

} // namespace pilloscope
