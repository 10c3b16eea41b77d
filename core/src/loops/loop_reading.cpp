#include "pilloscope/loops/loop_reading.hpp"

#include "folder_memory.hpp"
#include "loop_derived.hpp"

#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_walk_cache.hpp"

#include "pilloscope/base/path_names.hpp"
#include "pilloscope/base/unicode.hpp"
#include "pilloscope/loops/loop_analysis.hpp"
#include "pilloscope/loops/loop_file_memory.hpp"

#include <fmt/format.h>

namespace pilloscope {
namespace {

// The folder's last name; the whole path when it has none (such as "/" or "..").
std::string project_name(const std::string& path) {
    if (const auto name = last_path_name(path)) {
        return std::string(*name);
    }
    return path;
}

LoopStatus missing_log(const std::string& path, const std::string& project) {
    LoopStatus status;
    status.id = path;
    status.kind = ItemKind::loop;
    status.path = path;
    status.project = project;
    status.state = State::error;
    status.task = "No loop found";
    status.detail = fmt::format("{} · missing .loop/nohup.out", project);
    return status;
}

// A run's analysis, kept per folder text with what it was made from: the loop files' reading
// (shared, so the same object is the same reading), the stall setting, the start count, and what
// the dating took from the clock.
struct Analysed {
    std::shared_ptr<const LoopFiles> files;
    std::int64_t stall_minutes = 0;
    std::optional<std::uint32_t> done_at;
    std::int64_t day = 0;
    bool later = false;
    std::shared_ptr<const LoopRun> run;
};

FolderMemory<Analysed>& analyses() {
    static FolderMemory<Analysed> memory;
    return memory;
}

// Dates are found walking back from now (date_lines): they depend on the clock only through
// its day and whether the last line's time of day lies after now's.
std::pair<std::int64_t, bool> dating_of(const RunScan& run, LocalDateTime now) {
    const bool later = !run.lines.empty() && run.lines.back().first > time_of_day(now);
    return {day_number(now), later};
}

std::shared_ptr<const LoopRun> run_of(const std::string& key,
                                      const std::shared_ptr<const LoopFiles>& files,
                                      const LoopInputs& in) {
    const auto [day, later] = dating_of(files->run, in.now);
    const auto then = analyses().find(key);
    if (then && then->files == files && then->stall_minutes == in.stall_minutes &&
        then->done_at == in.done_at && then->day == day && then->later == later) {
        return then->run;
    }
    auto run = analyze_run(
        in, ParsedTexts{date_lines(files->run.lines, in.now), files->summary, files->tally});
    analyses().store(key, std::make_shared<const Analysed>(
                              Analysed{files, in.stall_minutes, in.done_at, day, later, run}));
    return run;
}

} // namespace

LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes) {
    return read_loop(folder, stall_minutes, local_now());
}

LoopStatus read_loop(const std::filesystem::path& folder, std::int64_t stall_minutes,
                     LocalDateTime now) {
    LoopInputs in;
    in.path = decode_lenient(folder.native());
    in.project = project_name(in.path);

    const auto files = remembered_loop_files(folder);
    if (!files) {
        return missing_log(in.path, in.project);
    }
    in.stall_minutes = stall_minutes;
    in.now = now;
    if (const auto newest = latest_activity(folder)) {
        in.last_activity = to_local(*newest);
    }
    in.unpushed = unpushed(folder);
    if (const auto& head = files->run.start_head) {
        in.done_at = done_at_start(folder, *head);
    }
    return analyze(in, *run_of(folder.string(), files, in));
}

} // namespace pilloscope
