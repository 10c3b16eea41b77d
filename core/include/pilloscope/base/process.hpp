#pragma once
// How the program runs other programs: posix_spawnp with an argument vector (never a shell),
// the inherited environment plus overrides, standard input from /dev/null, and standard output
// and error drained together so a large output never deadlocks. Two starts go apart, built from
// the same parts (pilloscope/posix/child_process.hpp): an update's new version, which the shell's
// handover spawns with the standard streams, the ready channel and the guard, and the previous
// version, which replaces the process in place (execve) when an update is taken back.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pilloscope {

struct ProcessOptions {
    // Variables set (or replaced) in the child's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Working folder of the child; the caller's when absent.
    std::optional<std::filesystem::path> working_folder;
};

struct ProcessResult {
    // The exit status when the program exited normally; none when a signal ended it.
    std::optional<int> exit_status;
    std::string out;
    std::string err;

    [[nodiscard]] bool succeeded() const { return exit_status == 0; }
};

// Runs `argv` (argv[0] looked up on PATH) and waits for it. Fails only when the program cannot
// be started; a non-zero exit is a result.
[[nodiscard]] std::expected<ProcessResult, std::string>
run_program(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts `argv` without waiting; the child is reaped by a thread of its own. When no thread can
// be made the start still succeeds, and a later start_program or run_program reaps the child
// once it has ended.
[[nodiscard]] std::expected<void, std::string> start_program(const std::vector<std::string>& argv,
                                                             const ProcessOptions& options = {});

// How start_program makes the thread that waits for its child: it runs the body on a new
// thread, or throws std::system_error as std::thread does when none can be made. The default
// starts a detached std::thread; tests swap in one that throws. Returns the one it replaces.
using ReaperStarter = std::function<void(std::function<void()>)>;
ReaperStarter replace_reaper_starter(ReaperStarter starter);

} // namespace pilloscope
