#pragma once
// The ordered list of pills: watched loops first, then shown sessions.
//
// Nothing here fails. Every call lists the scan roots and reads the dismissal map and the process
// table afresh, but what a pill shows comes through five process-wide memories, each keyed by
// path text and each with its own rule for a stale entry (where a stale pill is looked for):
// - loop files (loop_file_memory.hpp): the log, summary and checklist are each read again unless
//   their facts equal those of the last reading and were settled then (the look after the
//   reading agreed, and they changed before the settle margin); a log that only grew is read on
//   once what its run rests on is checked again. The run's analysis is kept with the reading.
//   An entry goes when its log is missing or not a regular file, or its folder is not asked for
//   within forget_idle_after.
// - activity walk (loop_walk_cache.hpp): the last walk stands while inotify watches all its
//   folders; an event costs a stat of the changed file or a new walk. A folder not asked for
//   within forget_idle_after loses its watches, and with them its answer.
// - unpushed counts (unpushed_cache.hpp): git counts again unless the stat facts of what git
//   reads (HEAD, refs, configuration) equal those signed before the last count and were settled
//   then; a failed count is not kept. Forgotten as the loop files are.
// - start counts (loop_git.hpp, done_at_start): the checklist's count at a run's start commit,
//   per folder and commit, kept for the life of the process, also when git failed to show it:
//   the one answer that can differ from a fresh reading's.
// The forgetting time (ten minutes) is written once, in core/src/loops/idle_forgetting.hpp, and
// the settle margin (3 seconds) in core/src/loops/folder_memory.hpp.
// - transcripts (transcript_cache.hpp): a session's transcript tail is read again when its size
//   or modification time (in milliseconds) differs; no settle margin, never forgotten.
// Unlistable roots, unreadable entries and children without a loop log are skipped; a configured
// folder that does not exist stays in the list and becomes an error pill.

#include "pilloscope/base/status.hpp"
#include "pilloscope/config/config.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// The project list without the loops dismissed for their current run.
[[nodiscard]] std::vector<std::string> project_paths(const Config& config);
[[nodiscard]] std::vector<std::string> project_paths(const Config& config,
                                                     std::chrono::system_clock::time_point now);

// One pill per watched project, in order, then one per shown session. Reads the time zone
// again first.
[[nodiscard]] std::vector<LoopStatus> read_all(const Config& config);

// The folder of the pill shown now with this id: a shown session's cwd, or the watched project
// path equal to `id` byte for byte. None for anything else.
[[nodiscard]] std::optional<std::string> watched(const Config& config, std::string_view id);

// The ids hidden by a dismissal right now: loops in project-list order, then sessions in the
// order of live_sessions. Runs ps only when the map holds a session key.
[[nodiscard]] std::vector<std::string> dismissed_now(const Config& config);
[[nodiscard]] std::vector<std::string> dismissed_now(const Config& config,
                                                     std::chrono::system_clock::time_point now);

} // namespace pilloscope
