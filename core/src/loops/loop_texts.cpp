// The words of a loop's pill: headline, second line and the recap of a finished run.

#include "loop_texts.hpp"

#include "pilloscope/base/ascii.hpp"
#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace pilloscope {
namespace {

// Empty only for exactly 1, so 0 and negative counts take "s".
const char* plural(std::int64_t count) {
    return count == 1 ? "" : "s";
}

std::string tasks_text(std::int64_t tasks) {
    // {:+} always shows the sign: 1 gives "+1 task", -3 gives "-3 tasks" and 0 gives "+0 tasks".
    return fmt::format("{:+} task{}", tasks, tasks == 1 || tasks == -1 ? "" : "s");
}

std::string commits_text(std::uint32_t commits) {
    return fmt::format("{} commit{}", commits, plural(commits));
}

std::string duration_text(std::int64_t minutes) {
    // Under an hour stays in minutes; 135 gives "2h 15m" and 60 gives "1h 00m".
    if (minutes < 60) {
        return fmt::format("{}m", minutes);
    }
    return fmt::format("{}h {:02}m", minutes / 60, minutes % 60);
}

bool is_none(std::string_view notes) {
    return equals_ignoring_ascii_case(notes, "none");
}

// Running long, and not yet quiet enough to count as stalled on quiet alone.
bool only_running_long(const Derived& d) {
    return d.running_long && d.quiet <= d.threshold;
}

void append_done_detail(std::vector<std::string>& pieces, const LoopStatus& status) {
    const Recap& r = *status.recap;
    pieces.push_back(fmt::format("ended {}", r.ended));
    // A task change of zero is left out here, though the recap's summary shows it.
    if (r.tasks && *r.tasks != 0) {
        pieces.push_back(tasks_text(*r.tasks));
    }
    pieces.push_back(commits_text(r.commits));
    if (!r.failed.empty()) {
        pieces.push_back(fmt::format("{} failed", r.failed.size()));
    }
    if (status.unpushed && *status.unpushed > 0) {
        pieces.push_back(fmt::format("{} unpushed", *status.unpushed));
    }
    pieces.push_back(fmt::format("{} steps in {}", r.steps, duration_text(r.run_min)));
}

void append_live_detail(std::vector<std::string>& pieces, const Derived& d,
                        const LoopStatus& status) {
    if (status.step) {
        // "step 4/12" when the maximum is known, else "step 4".
        pieces.push_back(status.max_steps
                             ? fmt::format("step {}/{}", *status.step, *status.max_steps)
                             : fmt::format("step {}", *status.step));
    }
    if (status.state == State::stalled) {
        // A step that is only running long shows its usual length (0 without an average);
        // otherwise a quiet step start shows what it was working on, passed through shorten with
        // 24.
        if (only_running_long(d)) {
            pieces.push_back(fmt::format("usually ~{} min", d.average.value_or(0)));
        } else if (d.last_is<StepStart>() && !d.working_on.empty()) {
            pieces.push_back(fmt::format("working on: {}", shorten(d.working_on, 24)));
        }
    } else if (status.state == State::blocked) {
        pieces.push_back("waiting on you");
    } else if (status.state == State::running && status.eta) {
        pieces.push_back(fmt::format("ETA ~{}", *status.eta));
    }
    if (status.unpushed && *status.unpushed > 0) {
        pieces.push_back(fmt::format("{} unpushed", *status.unpushed));
    }
}

} // namespace

std::string headline(const Derived& d, State state) {
    switch (state) {
    case State::running:
        // Running shows the current work, or "Working" when none is known.
        return d.working_on.empty() ? "Working" : d.working_on;
    case State::stalled:
        if (only_running_long(d)) {
            // Needs the last event to be a StepStart for std::get; the step's elapsed minutes show
            // as 0 when unknown.
            return fmt::format("Step {} running long: {} min", std::get<StepStart>(d.last().kind).n,
                               d.step_elapsed.value_or(0));
        }
        // A stall after anything but a step start, such as a step end, reads as a stopped loop
        // rather than a quiet step.
        if (!d.last_is<StepStart>()) {
            return "Loop may have stopped";
        }
        return fmt::format("Quiet for {} min", d.quiet);
    case State::blocked:
        // Notes of "none", in any case, count as no notes.
        if (d.summary.notes.empty() || is_none(d.summary.notes)) {
            return "Needs you";
        }
        return fmt::format("Needs you: {}", shorten(d.summary.notes, 36));
    case State::done:
        // A stop reason is shown only when there is one and the run did not end by its status.
        if (!d.stop_reason || d.finished_by_status) {
            return "Loop finished";
        }
        return fmt::format("Stopped: {}", shorten(*d.stop_reason, 40));
    case State::error:
    // Error and idle get an empty headline here.
    case State::idle:
        break;
    }
    return {};
}

Recap recap(const Derived& d, const LoopInputs& inputs, const StepList& steps) {
    Recap r;
    // Clamped so that a list longer than UINT32_MAX cannot wrap the count.
    r.steps = static_cast<std::uint32_t>(std::min<std::size_t>(steps.size(), UINT32_MAX));
    for (const StepInfo& step : steps) {
        r.commits = sat_add(r.commits, step.commits);
        // A step without a code is not counted as failed; any nonzero code, negative ones
        // included, is.
        if (step.code && *step.code != 0) {
            r.failed.push_back(step.n);
        }
    }
    if (inputs.done_at) {
        // Widened to 64 bits so that fewer done than at the start gives a negative change: 7 now
        // and 9 at the start gives -2.
        r.tasks =
            static_cast<std::int64_t>(d.tally.done) - static_cast<std::int64_t>(*inputs.done_at);
    }
    const LogEvent& first = d.events->front();
    // The run spans the first to the last event, so from 22:00 to 01:30 it is 210 minutes.
    r.run_min = minutes_between(first.at, d.last().at);
    r.started = format_clock(first.at);
    r.ended = format_clock(d.last().at);

    std::vector<std::string> pieces;
    pieces.push_back(
        fmt::format("{} step{} in {}", r.steps, plural(r.steps), duration_text(r.run_min)));
    pieces.push_back(commits_text(r.commits));
    if (r.tasks) {
        pieces.push_back(tasks_text(*r.tasks));
    }
    if (!r.failed.empty()) {
        // Gives for example "2 failed (step 3, 7)".
        pieces.push_back(
            fmt::format("{} failed (step {})", r.failed.size(), fmt::join(r.failed, ", ")));
    }
    // Gives for example "3 steps in 1h 05m · 4 commits · +2 tasks".
    r.summary = fmt::format("{}", fmt::join(pieces, " · "));
    return r;
}

std::string detail(const Derived& d, const LoopStatus& status) {
    // The project name always comes first, and every piece is joined with " · ".
    std::vector<std::string> pieces{status.project};
    if (status.state == State::done) {
        append_done_detail(pieces, status);
    } else {
        append_live_detail(pieces, d, status);
    }
    return fmt::format("{}", fmt::join(pieces, " · "));
}

} // namespace pilloscope
