#include "pilloscope/loops/loop_analysis.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace pilloscope {
namespace {

const LocalDateTime noon = make_local(2024, 3, 2, 12, 0, 0);

struct Line {
    std::int64_t seconds_ago;
    std::string rest;
};

std::int64_t min(std::int64_t minutes) {
    return minutes * 60;
}

std::string make_log(LocalDateTime now, const std::vector<Line>& lines) {
    std::string log;
    for (const Line& line : lines) {
        const TimeOfDay t = time_of_day(LocalDateTime{now.seconds - line.seconds_ago, 0});
        log += fmt::format("[{:02}:{:02}:{:02}] {}\n", t.seconds / 3600, t.seconds / 60 % 60,
                           t.seconds % 60, line.rest);
    }
    return log;
}

// Steps that each took `minutes`, ending `end_ago` seconds before now.
std::vector<Line> finished_steps(int count, std::int64_t minutes, std::int64_t end_ago) {
    std::vector<Line> lines{{end_ago + min(minutes) * count + 60,
                             "## Night loop started: until 06:00, at most 20 steps"}};
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = end_ago + min(minutes) * (count - i);
        lines.push_back({start, fmt::format("Step {}: starting (HEAD abc)", i + 1)});
        lines.push_back(
            {start - min(minutes), fmt::format("Step {}: exit 0, 1 commits, status ok", i + 1)});
    }
    return lines;
}

std::vector<Line> plus(std::vector<Line> lines, const std::vector<Line>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

LoopInputs make_inputs(const std::vector<Line>& lines, LocalDateTime now = noon) {
    LoopInputs in;
    in.path = "/work/demo";
    in.project = "demo";
    in.nohup = make_log(now, lines);
    in.now = now;
    return in;
}

TEST(LoopAnalysis, StatesAndHeadlines) {
    struct Case {
        const char* name;
        std::vector<Line> log;
        std::string summary;
        std::string progress;
        std::int64_t stall_minutes = 15;
        std::optional<std::int64_t> activity_ago;
        State state;
        std::string task;
        std::string detail;
    };
    const std::string key_notes = "NOTES: Add the key (see README): then rerun\n";
    const Case cases[] = {
        {"step in progress",
         {{min(10), "Step 4: starting"}},
         "",
         "- [ ] write docs\n",
         15,
         {},
         State::running,
         "write docs",
         "demo · step 4"},
        {"quiet too long",
         {{min(16), "Step 4: starting"}},
         "NEXT: the exporter (CSV): soon",
         "",
         15,
         {},
         State::stalled,
         "Quiet for 16 min",
         "demo · step 4 · working on: the exporter"},
        {"running long", plus(finished_steps(3, 10, min(25)), {{min(25), "Step 4: starting"}}), "",
         "", 15, 7, State::stalled, "Step 4 running long: 25 min",
         "demo · step 4/20 · usually ~10 min"},
        {"running long and quiet",
         plus(finished_steps(3, 10, min(25)), {{min(25), "Step 4: starting"}}), "", "", 15, 12,
         State::stalled, "Quiet for 12 min", "demo · step 4/20"},
        {"between steps, short stall",
         finished_steps(1, 3, min(6)),
         "",
         "",
         5,
         {},
         State::stalled,
         "Loop may have stopped",
         "demo · step 1/20"},
        {"between steps",
         finished_steps(1, 3, min(6)),
         "",
         "",
         15,
         {},
         State::running,
         "Working",
         "demo · step 1/20"},
        {"blocked, no notes",
         {{min(2), "Step 3: exit 0, 0 commits, status blocked: needs an API key"}},
         "NOTES: NoNe",
         "",
         15,
         {},
         State::blocked,
         "Needs you",
         "demo · step 3 · waiting on you"},
        {"blocked with notes",
         {{min(2), "Step 3: exit 0, 0 commits, status BLOCKED"}},
         key_notes,
         "",
         15,
         {},
         State::blocked,
         "Needs you: Add the key",
         "demo · step 3 · waiting on you"},
        {"blocked notice",
         {{min(2), "Step 3: starting"}, {min(1), "Stopping: blocked on review"}},
         "",
         "",
         15,
         {},
         State::blocked,
         "Needs you",
         "demo · step 3 · waiting on you"},
        {"done by status",
         {{min(9), "Deadline reached, stopping"},
          {min(5), "Step 2: exit 0, 1 commits, status Done, all green"}},
         "",
         "",
         15,
         {},
         State::done,
         "Loop finished",
         ""},
        {"stopped by notice",
         {{min(9), "Step 2: starting"}, {min(5), "Deadline reached, stopping. 14 steps done"}},
         "",
         "",
         15,
         {},
         State::done,
         "Stopped: Deadline reached, stopping",
         ""},
        {"finished",
         {{min(9), "Step 2: starting"}, {min(5), "## Night loop finished"}},
         "",
         "",
         15,
         {},
         State::done,
         "Loop finished",
         ""},
        {"nothing recognised",
         {},
         "",
         "- [x] a\n- [ ] b\n",
         15,
         {},
         State::error,
         "No loop activity found",
         "demo · nothing in .loop/nohup.out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopInputs in = make_inputs(c.log);
        if (c.log.empty()) {
            in.nohup = "some output\n[12:00:00] nothing to see\n";
        }
        in.summary = c.summary;
        in.progress = c.progress;
        in.stall_minutes = c.stall_minutes;
        in.unpushed = 0;
        if (c.activity_ago) {
            in.last_activity = LocalDateTime{noon.seconds - min(*c.activity_ago), 0};
        }
        const LoopStatus s = analyze(in);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.task, c.task);
        if (!c.detail.empty()) {
            EXPECT_EQ(s.detail, c.detail);
        }
        EXPECT_EQ(s.recap.has_value(), c.state == State::done);
        EXPECT_EQ(s.unpushed, 0u);
    }
}

TEST(LoopAnalysis, RecordFieldsOfALiveRun) {
    LoopInputs in = make_inputs({{min(10), "Step 4: starting"}});
    const LoopStatus running = analyze(in);
    EXPECT_EQ(running.step_elapsed_min, 10);
    EXPECT_EQ(running.quiet_min, 10);
    EXPECT_EQ(running.avg_step_min, std::nullopt);
    ASSERT_EQ(running.steps.size(), 1u);
    EXPECT_EQ(running.steps[0], (StepInfo{4, 600, std::nullopt, 0, "", true}));
    EXPECT_EQ(running.id, "/work/demo");
    EXPECT_EQ(running.kind, ItemKind::loop);

    in = make_inputs({});
    in.nohup = "[12:00:00] chatter\n";
    in.progress = "- [x] a\n- [ ] b\n- [ ] c\n";
    in.unpushed = 3;
    const LoopStatus none = analyze(in);
    EXPECT_EQ(none.done, 1u);
    EXPECT_EQ(none.total, 3u);
    EXPECT_EQ(none.unpushed, 3u);
    EXPECT_EQ(none.quiet_min, std::nullopt);
    EXPECT_EQ(none.step, std::nullopt);

    // A step restarted under the same number: only the latest start is in progress.
    const LoopStatus restarted = analyze(make_inputs({{min(30), "Step 2: starting"},
                                                      {min(20), "Step 1: exit 3, 0"},
                                                      {min(5), "Step 2: starting"}}));
    ASSERT_EQ(restarted.steps.size(), 2u);
    EXPECT_EQ(restarted.steps[0], (StepInfo{2, min(25), std::nullopt, 0, "", false}));
    EXPECT_EQ(restarted.steps[1], (StepInfo{2, min(5), std::nullopt, 0, "", true}));
}

TEST(LoopAnalysis, EstimatedFinish) {
    struct Case {
        std::uint32_t open;
        std::int64_t elapsed;
        std::optional<std::string> eta;
    };
    // Three steps of 10 minutes each finished before the current one started.
    const Case cases[] = {{5, 4, "12:46 PM"}, {5, 30, "12:40 PM"}, {1, 9, "12:02 PM"}, {0, 4, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        LoopInputs in = make_inputs(
            plus(finished_steps(3, 10, min(c.elapsed)), {{min(c.elapsed), "Step 4: starting"}}));
        for (std::uint32_t i = 0; i < c.open; ++i) {
            in.progress += "- [ ] item\n";
        }
        in.last_activity = noon;
        const LoopStatus s = analyze(in);
        EXPECT_EQ(s.avg_step_min, 10);
        EXPECT_EQ(s.eta, c.eta);
        // Only a running loop shows its estimate; a stalled one keeps it in the record.
        EXPECT_EQ(s.detail.find("ETA ~") != std::string::npos, s.state == State::running && c.eta);
    }

    LoopInputs none = make_inputs({{min(4), "Step 1: starting"}});
    none.progress = "- [ ] item\n";
    EXPECT_EQ(analyze(none).eta, std::nullopt);

    // Steps under 30 seconds average 0 minutes: no estimate.
    LoopInputs quick = make_inputs(
        {{50, "Step 1: starting"}, {21, "Step 1: exit 0, 0"}, {20, "Step 2: starting"}});
    quick.progress = "- [ ] item\n";
    EXPECT_EQ(analyze(quick).avg_step_min, 0);
    EXPECT_EQ(analyze(quick).eta, std::nullopt);
}

TEST(LoopAnalysis, SettingsAndCountsSaturateInsteadOfOverflowing) {
    LoopInputs in =
        make_inputs(plus(finished_steps(3, 10, min(5)), {{min(5), "Step 4: starting"}}));
    in.progress = std::string("- [ ] item\n");
    for (const std::int64_t stall : {std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::int64_t>::min(), std::int64_t{0}}) {
        SCOPED_TRACE(stall);
        in.stall_minutes = stall;
        const LoopStatus s = analyze(in);
        EXPECT_NE(s.state, State::error);
    }
    // An estimate past the last representable date is left out rather than wrapped.
    const LocalDateTime end_of_time = make_local(262143, 12, 31, 23, 0, 0);
    LoopInputs far = make_inputs(
        plus(finished_steps(3, 10, min(1)), {{min(1), "Step 4: starting"}}), end_of_time);
    far.progress = std::string("- [ ] item\n") + "- [ ] item\n" + "- [ ] item\n" + "- [ ] item\n" +
                   "- [ ] item\n" + "- [ ] item\n" + "- [ ] item\n";
    far.last_activity = end_of_time;
    const LoopStatus s = analyze(far);
    EXPECT_EQ(s.state, State::running);
    EXPECT_EQ(s.avg_step_min, 10);
    EXPECT_EQ(s.eta, std::nullopt);
}

TEST(LoopAnalysis, RecapOfAFinishedRun) {
    const LocalDateTime now = make_local(2024, 3, 2, 6, 10, 0);
    // Twelve steps from 4:57 to 6:02 AM; steps 4 and 7 fail; nine commits in all.
    std::vector<Line> lines{{min(73), "## Night loop started: until 06:00, at most 12 steps"}};
    for (int n = 1; n <= 12; ++n) {
        const std::int64_t start = min(73) - (n - 1) * 325;
        const int code = n == 4 || n == 7 ? 1 : 0;
        const int commits = n <= 9 ? 1 : 0;
        lines.push_back({start, fmt::format("Step {}: starting", n)});
        lines.push_back(
            {start - 300, fmt::format("Step {}: exit {}, {} commits", n, code, commits)});
    }
    lines.push_back({min(8), "## Night loop finished"});
    LoopInputs in = make_inputs(lines, now);
    in.progress = "- [x] a\n- [x] b\n- [x] c\n- [x] d\n";
    in.done_at = 1;
    in.unpushed = 1;
    LoopStatus s = analyze(in);
    ASSERT_TRUE(s.recap);
    EXPECT_EQ(s.recap->summary, "12 steps in 1h 05m · 9 commits · +3 tasks · 2 failed (step 4, 7)");
    EXPECT_EQ(s.detail, "demo · ended 6:02 AM · +3 tasks · 9 commits · 2 failed · 1 unpushed · 12 "
                        "steps in 1h 05m");
    EXPECT_EQ(s.recap->failed, (std::vector<std::uint32_t>{4, 7}));
    EXPECT_EQ(s.recap->started, "4:57 AM");
    EXPECT_EQ(s.recap->run_min, 65);

    in.done_at = 4;
    s = analyze(in);
    EXPECT_EQ(s.recap->summary, "12 steps in 1h 05m · 9 commits · +0 tasks · 2 failed (step 4, 7)");
    EXPECT_EQ(s.detail.find("task"), std::string::npos);

    in.done_at = 5;
    EXPECT_NE(analyze(in).recap->summary.find("-1 task ·"), std::string::npos);
    in.done_at.reset();
    EXPECT_EQ(analyze(in).recap->tasks, std::nullopt);
    EXPECT_EQ(analyze(in).recap->summary, "12 steps in 1h 05m · 9 commits · 2 failed (step 4, 7)");

    LoopInputs one = make_inputs({{min(10), "Step 1: starting"},
                                  {min(5), "Step 1: exit 0, 1 commits"},
                                  {min(5), "## Night loop finished"}});
    one.done_at = 0;
    EXPECT_EQ(analyze(one).recap->summary, "1 step in 5m · 1 commit · +0 tasks");

    // A step without an end line never counts as failed.
    LoopInputs open_step = make_inputs({{min(10), "Step 1: starting"},
                                        {min(6), "Step 1: exit 0, 1 commits"},
                                        {min(6), "Step 2: starting"},
                                        {min(5), "Max steps reached"}});
    const LoopStatus stopped = analyze(open_step);
    ASSERT_TRUE(stopped.recap);
    EXPECT_EQ(stopped.recap->summary, "2 steps in 5m · 1 commit");
    EXPECT_EQ(stopped.steps[1], (StepInfo{2, min(1), std::nullopt, 0, "", false}));
    EXPECT_EQ(stopped.task, "Stopped: Max steps reached");
}

} // namespace
} // namespace pilloscope
