#include "pilloscope/loops/loop_reading.hpp"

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
    return analyze(in,
                   ParsedTexts{date_lines(files->run.lines, now), files->summary, files->tally});
}

} // namespace pilloscope
