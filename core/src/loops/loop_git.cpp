// The loop's git facts: unpushed commits, the checklist at the run's start, the quiet fetch.

#include "pilloscope/loops/loop_git.hpp"

#include "pilloscope/base/process.hpp"
#include "pilloscope/base/unicode.hpp"
#include "pilloscope/loops/loop_files.hpp"
#include "pilloscope/loops/loop_log.hpp"
#include "pilloscope/loops/unpushed_cache.hpp"

#include "git_layout.hpp"

#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pilloscope {
namespace {

std::expected<ProcessResult, std::string> run_git(const std::filesystem::path& folder,
                                                  std::vector<std::string> arguments,
                                                  const ProcessOptions& options = {}) {
    arguments.insert(arguments.begin(), {"git", "-C", folder.string()});
    return run_program(arguments, options);
}

// The standard output of a git command that exited with status 0, decoded leniently.
std::optional<std::string> git_output(const std::filesystem::path& folder,
                                      std::vector<std::string> arguments,
                                      const ProcessOptions& options = {}) {
    auto result = run_git(folder, std::move(arguments), options);
    if (!result || !result->succeeded()) {
        return std::nullopt;
    }
    return decode_lenient(result->out);
}

// Start counts never change for a given commit, so git's answers are kept for the life of the
// process.
struct StartCounts {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::optional<std::uint32_t>> counts;
};

StartCounts& start_counts() {
    static StartCounts cache;
    return cache;
}

} // namespace

std::optional<std::uint32_t> unpushed(const std::filesystem::path& folder) {
    const UnpushedGit git{
        .layout = [&]() -> std::optional<UnpushedGit::Output> {
            auto result = run_git(folder, git_layout_arguments());
            if (!result) {
                return std::nullopt;
            }
            return UnpushedGit::Output{result->succeeded(), std::move(result->out)};
        },
        .count = [&]() -> std::optional<std::uint32_t> {
            const auto out = git_output(folder, {"rev-list", "--count", "@{u}..HEAD"});
            if (!out) {
                return std::nullopt;
            }
            return parse_decimal_u32(trim(*out));
        }};
    return remembered_unpushed(folder, git);
}

std::optional<std::uint32_t> done_at_start(const std::filesystem::path& folder,
                                           const std::string& start_head) {
    // Only a commit id may reach git's command line, never something that reads as an option.
    if (start_head.empty() ||
        start_head.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    StartCounts& cache = start_counts();
    auto key = std::pair{folder.string(), start_head};
    {
        const std::lock_guard lock(cache.mutex);
        if (const auto found = cache.counts.find(key); found != cache.counts.end()) {
            return found->second;
        }
    }
    // git runs outside the lock; two callers may both look up, and the later one stores.
    const auto shown = run_git(folder, {"show", start_head + ":PROGRESS.md"});
    // A git that could not start, or was ended by a signal, gave no answer: a later call asks
    // again. One that exited said what there is, no such commit or file included.
    if (!shown || !shown->exit_status) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> count;
    if (shown->succeeded()) {
        count = parse_progress(decode_lenient(shown->out)).done;
    }
    const std::lock_guard lock(cache.mutex);
    cache.counts.insert_or_assign(std::move(key), count);
    return count;
}

void git_fetch(std::string_view folder) {
    ProcessOptions options;
    options.environment = {{"GIT_TERMINAL_PROMPT", "0"},
                           {"GIT_SSH_COMMAND", "ssh -o BatchMode=yes -o ConnectTimeout=8"}};
    (void)git_output(std::filesystem::path(folder), {"fetch", "--quiet"}, options);
}

} // namespace pilloscope
