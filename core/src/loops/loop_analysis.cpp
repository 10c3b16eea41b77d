#include "pilloscope/loops/loop_analysis.hpp"

#include "loop_derived.hpp"
#include "loop_texts.hpp"
#include "pilloscope/base/saturating.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

namespace pilloscope {
namespace {

// Between steps the runner has only its next line to write, and no file change counts. The wait
// is judged by the configured stall but never by less than this, so that a very short setting
// does not flag the ordinary pause before the next step starts.
constexpr std::int64_t between_steps_minimum = 5; // minutes

std::vector<StepInfo> list_steps(const Derived& d, LocalDateTime now) {
    const std::vector<LogEvent>& events = *d.events;
    // Walking backwards, the nearest end line seen so far is the first one after each start.
    std::vector<const LogEvent*> end_of(events.size(), nullptr);
    std::unordered_map<std::uint32_t, const LogEvent*> next_end;
    std::size_t starts = 0;
    for (std::size_t i = events.size(); i-- > 0;) {
        if (const auto* end = std::get_if<StepEnd>(&events[i].kind)) {
            next_end[end->n] = &events[i];
        } else if (const auto* start = std::get_if<StepStart>(&events[i].kind)) {
            ++starts;
            if (const auto found = next_end.find(start->n); found != next_end.end()) {
                end_of[i] = found->second;
            }
        }
    }

    std::vector<StepInfo> steps;
    steps.reserve(starts);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto* start = std::get_if<StepStart>(&events[i].kind);
        if (start == nullptr) {
            continue;
        }
        StepInfo step;
        step.n = start->n;
        if (const LogEvent* end_line = end_of[i]) {
            const auto& end = std::get<StepEnd>(end_line->kind);
            step.status = end.status;
            step.code = end.code;
            step.commits = end.commits;
            step.secs = seconds_between(events[i].at, end_line->at);
        } else if (i + 1 == events.size()) {
            // Only the last line can be the step in progress; an earlier start of the same
            // number without an end line was abandoned.
            step.running = true;
            step.secs = seconds_between(events[i].at, now);
        } else {
            step.secs = seconds_between(events[i].at, d.last().at);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

State decide_state(const Derived& d, const LoopInputs& inputs) {
    if (d.blocked) {
        return State::blocked;
    }
    if (d.last_is<Notice>() || d.last_is<Finished>() || d.finished_by_status) {
        return State::done;
    }
    if (d.last_is<StepStart>()) {
        return d.quiet > d.threshold || d.running_long ? State::stalled : State::running;
    }
    // Between steps: the runner should write its next line soon.
    const std::int64_t limit = std::max(inputs.stall_minutes, between_steps_minimum);
    return minutes_between(d.last().at, inputs.now) > limit ? State::stalled : State::running;
}

std::optional<std::string> estimate_finish(const Derived& d, LocalDateTime now) {
    if (d.tally.open == 0 || !d.average || *d.average <= 0) {
        return std::nullopt;
    }
    const std::int64_t average = *d.average;
    std::int64_t remaining = sat_mul(d.tally.open, average);
    if (d.step_elapsed) {
        remaining = sat_sub(remaining, std::min(average, *d.step_elapsed));
    }
    remaining = std::max(remaining, average / 4);
    const auto finish = add_minutes(now, remaining);
    if (!finish) {
        return std::nullopt;
    }
    return format_clock(*finish);
}

} // namespace

LoopStatus analyze(const LoopInputs& inputs) {
    return analyze(inputs,
                   ParsedTexts{parse_nohup(inputs.nohup, inputs.now), parse_summary(inputs.summary),
                               parse_progress(inputs.progress)});
}

LoopStatus analyze(const LoopInputs& inputs, ParsedTexts parsed) {
    return analyze(inputs, *analyze_run(inputs, std::move(parsed)));
}

std::shared_ptr<const LoopRun> analyze_run(const LoopInputs& inputs, ParsedTexts parsed) {
    auto run = std::make_shared<LoopRun>();
    run->tally = parsed.tally;
    run->derived = derive(inputs, std::move(parsed));
    if (!run->derived) {
        return run;
    }
    const Derived& d = *run->derived;
    // The clock moves only the running step's time, set again for each record.
    std::vector<StepInfo> steps = list_steps(d, inputs.now);
    if (!steps.empty() && steps.back().running) {
        run->running = std::move(steps.back());
        steps.pop_back();
    }
    run->finished = std::make_shared<const std::vector<StepInfo>>(std::move(steps));
    // The state is done by the run alone (decide_state), and so is its recap.
    if (!d.blocked && (d.last_is<Notice>() || d.last_is<Finished>() || d.finished_by_status)) {
        run->recap = recap(d, inputs, StepList(run->finished, std::nullopt));
    }
    return run;
}

LoopStatus analyze(const LoopInputs& inputs, const LoopRun& run) {
    LoopStatus status;
    status.id = inputs.path;
    status.path = inputs.path;
    status.kind = ItemKind::loop;
    status.project = inputs.project;
    status.unpushed = inputs.unpushed;

    if (!run.derived) {
        status.done = run.tally.done;
        status.total = sat_add(run.tally.done, run.tally.open);
        status.state = State::error;
        status.task = "No loop activity found";
        status.detail = fmt::format("{} · nothing in .loop/nohup.out", inputs.project);
        return status;
    }
    Derived d = *run.derived; // shares the events
    add_clock(d, inputs);
    status.done = d.tally.done;
    status.total = sat_add(d.tally.done, d.tally.open);
    status.step = d.step;
    status.max_steps = d.max_steps;
    status.avg_step_min = d.average;
    status.quiet_min = d.quiet;
    status.step_elapsed_min = d.step_elapsed;

    std::optional<StepInfo> running = run.running;
    if (running) {
        running->secs = seconds_between(d.last().at, inputs.now);
    }
    status.steps = StepList(run.finished, std::move(running));
    status.state = decide_state(d, inputs);
    if (status.state == State::running || status.state == State::stalled) {
        status.eta = estimate_finish(d, inputs.now);
    }
    status.task = headline(d, status.state);
    if (status.state == State::done) {
        status.recap = run.recap;
    }
    status.detail = detail(d, status);
    return status;
}

} // namespace pilloscope
