#include "pilloscope/loops/loop_reading.hpp"

#include "pilloscope/loops/loop_git.hpp"
#include "pilloscope/loops/loop_walk_cache.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/unicode.hpp"
#include "pilloscope/loops/loop_analysis.hpp"
#include "pilloscope/loops/loop_files.hpp"

#include <fmt/format.h>

namespace pilloscope {
namespace {

constexpr std::uint64_t summary_tail_bytes = 16'000;

// The folder's last name; the whole path when it has none (such as "/" or "..").
std::string project_name(const std::string& path) {
    std::string_view view = path;
    while (view.size() > 1 && view.back() == '/') {
        view.remove_suffix(1);
    }
    const std::size_t slash = view.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? view : view.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return path;
    }
    return std::string(name);
}

LoopStatus missing_log(const std::string& path, const std::string& project) {
    LoopStatus status;
    status.id = path;
    status.kind = "loop";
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
    Inputs in;
    in.path = decode_lenient(folder.native());
    in.project = project_name(in.path);

    auto nohup = read_nohup(folder);
    if (!nohup) {
        return missing_log(in.path, in.project);
    }
    in.nohup = std::move(*nohup);
    in.summary = read_tail(folder / ".loop" / "summary.md", summary_tail_bytes).value_or("");
    in.progress = read_utf8_file(folder / "PROGRESS.md").value_or("");
    in.stall_minutes = stall_minutes;
    in.now = now;
    if (const auto newest = latest_activity(folder)) {
        in.last_activity = to_local(*newest);
    }
    in.unpushed = unpushed(folder);
    if (const auto head = run_start_head(in.nohup)) {
        in.done_at = done_at_start(folder, *head);
    }
    return analyze(in);
}

} // namespace pilloscope
