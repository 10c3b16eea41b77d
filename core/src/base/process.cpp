/*
 * Runs programs through posix_spawnp with stdin on /dev/null and an edited environment.
 * run_program captures stdout and stderr through pipes, drains both with poll until each closes,
 * then waits for the exit status. start_program sends output to /dev/null and hands the pid to a
 * waiting thread made by a replaceable starter. When no thread can be started, the pid goes into a
 * shared list that each later run or start sweeps with non-blocking waits, under one mutex.
 */
#include "pilloscope/base/process.hpp"

#include "pilloscope/posix/child_process.hpp"
#include "pilloscope/posix/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pilloscope {
namespace {

std::string errno_text(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::vector<EnvChange> changes;
    for (const auto& [name, value] : options.environment) {
        changes.push_back({name, value});
    }
    return environment_with(changes);
}

struct Spawned {
    pid_t pid = -1;
    UniqueFd out;
    UniqueFd err;
};

std::expected<Spawned, std::string> spawn(const std::vector<std::string>& argv,
                                          const ProcessOptions& options, bool capture) {
    if (argv.empty()) {
        // posix_spawnp needs args[0] as the program to search for.
        return std::unexpected("no program given");
    }
    SpawnActions actions;
    UniqueFd out_read;
    UniqueFd out_write;
    UniqueFd err_read;
    UniqueFd err_write;
    if (capture) {
        int out_pipe[2];
        int err_pipe[2];
        // Close-on-exec keeps these ends out of other children; the dup2 copies onto stdout and
        // stderr do not inherit the flag, so the child keeps them.
        if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
            return std::unexpected(errno_text("pipe", errno));
        }
        out_read = UniqueFd(out_pipe[0]);
        out_write = UniqueFd(out_pipe[1]);
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
            return std::unexpected(errno_text("pipe", errno));
        }
        err_read = UniqueFd(err_pipe[0]);
        err_write = UniqueFd(err_pipe[1]);
        // The write ends are closed when spawn returns, as only the read ends move out, so drain
        // reaches end of file once the child side closes.
        posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.working_folder) {
        // The folder change happens in the child before exec, leaving this process's folder alone.
        posix_spawn_file_actions_addchdir_np(actions.get(), options.working_folder->c_str());
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = child_environment(options);
    // These pointers reach into args and env, which must stay unchanged until posix_spawnp
    // returns.
    auto arg_ptrs = argv_pointers(args);
    auto env_ptrs = argv_pointers(env);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0].c_str(), actions.get(), nullptr, arg_ptrs.data(),
                                  env_ptrs.data());
    if (rc != 0) {
        // posix_spawnp returns its error number instead of setting errno.
        return std::unexpected(errno_text(args[0].c_str(), rc));
    }
    return Spawned{pid, std::move(out_read), std::move(err_read)};
}

void drain(Spawned& child, ProcessResult& result) {
    pollfd fds[2] = {{child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A poll failure other than EINTR ends draining with whatever was read.
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, which returns 0 or fails and closes that
            // stream; a fd of -1 makes poll skip the entry.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

std::optional<int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    // A child ended by a signal gives nullopt, as a failed waitpid does.
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return std::nullopt;
}

// Children that start_program could not give a waiting thread, and how it makes that thread.
struct Reaping {
    std::mutex mutex;
    std::vector<pid_t> unreaped;
    // The default makes one detached thread per child.
    ReaperStarter starter = [](std::function<void()> body) {
        std::thread(std::move(body)).detach();
    };
};

Reaping& reaping() {
    static Reaping state;
    return state;
}

// Collects those of the unreaped children that have ended, without waiting for the others.
void reap_ended() {
    auto& state = reaping();
    std::lock_guard lock(state.mutex);
    std::erase_if(state.unreaped, [](pid_t pid) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Drops a pid once collected or when waitpid fails for good, e.g. ECHILD; a 0 result means
        // it is still running and it stays.
        return done == pid || (done < 0 && errno != EINTR);
    });
}

void reap_in_background(pid_t pid) {
    // The starter is copied under the lock and called outside it, so the mutex is not held while
    // it runs.
    ReaperStarter starter;
    {
        std::lock_guard lock(reaping().mutex);
        starter = reaping().starter;
    }
    try {
        starter([pid] { (void)wait_for(pid); });
    } catch (const std::system_error&) {
        // No thread to spare (a thread limit, say): the child runs all the same, and a later
        // start collects it once it has ended, so it lingers as a zombie at most until then.
        std::lock_guard lock(reaping().mutex);
        reaping().unreaped.push_back(pid);
    }
}

} // namespace

// Gives back the previous starter so the caller can put it back.
ReaperStarter replace_reaper_starter(ReaperStarter starter) {
    std::lock_guard lock(reaping().mutex);
    return std::exchange(reaping().starter, std::move(starter));
}

std::expected<ProcessResult, std::string> run_program(const std::vector<std::string>& argv,
                                                      const ProcessOptions& options) {
    reap_ended();
    auto child = spawn(argv, options, true);
    if (!child) {
        return std::unexpected(child.error());
    }
    ProcessResult result;
    drain(*child, result);
    // Waiting only after both pipes are closed means the child can never block on a full pipe
    // while this process waits for it.
    result.exit_status = wait_for(child->pid);
    return result;
}

std::expected<void, std::string> start_program(const std::vector<std::string>& argv,
                                               const ProcessOptions& options) {
    reap_ended();
    auto child = spawn(argv, options, false);
    if (!child) {
        return std::unexpected(child.error());
    }
    reap_in_background(child->pid);
    return {};
}

} // namespace pilloscope
