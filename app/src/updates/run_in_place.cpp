/*
 * Replaces this process with another program, carrying a notice and the single-instance guard, and
 * reads this process's own arguments from /proc. exec_with_notice sets the notice, removes the
 * ready-fd variable, and sets the instance fds only when both guard descriptors are open. It then
 * marks every descriptor above stderr close-on-exec, lifts that mark from the guard alone, and
 * calls execve. If execve returns, the guard is marked close-on-exec again and the reason comes
 * back as text.
 */
#include "updates/run_in_place.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <pilloscope/posix/child_process.hpp>

#include "updates/handover_wire.hpp"

namespace pilloscope {
namespace {

// A flag of 0 keeps the descriptor across execve, and FD_CLOEXEC closes it; handles that are not
// open are skipped.
void set_inherited(const platform::InstanceHandles& guard, bool inherited) {
    for (const UniqueFd* fd : {&guard.lock, &guard.listener}) {
        if (*fd) {
            ::fcntl(fd->get(), F_SETFD, inherited ? 0 : FD_CLOEXEC);
        }
    }
}

} // namespace

std::string exec_with_notice(const std::filesystem::path& program,
                             const std::vector<std::string>& args, std::string_view notice,
                             const platform::InstanceHandles& guard) {
    const EnvChange changes[] = {
        {carried_notice_variable, std::string(notice)},
        {ready_fd_variable, std::nullopt},
        {instance_fds_variable,
         guard.lock && guard.listener
             ? std::optional(instance_fds_value(guard.lock.get(), guard.listener.get()))
             : std::nullopt}};
    auto env = environment_with(changes);
    // With no arguments, argv[0] falls back to the program's path.
    auto argv_texts = args.empty() ? std::vector<std::string>{program.string()} : args;
    auto argv = argv_pointers(argv_texts);
    auto envp = argv_pointers(env);
    // Of what this copy holds only the guard goes on (the web engine opens descriptors
    // without close-on-exec).
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    set_inherited(guard, true);
    ::execve(program.c_str(), argv.data(), envp.data());
    // errno is saved before set_inherited, whose fcntl calls may change it.
    const int error = errno;
    set_inherited(guard, false);
    return fmt::format("could not start {}: {}", program.string(), ::strerror(error));
}

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        // Arguments are NUL-terminated. For "a\0b\0", the ends fall at 1 and 3, which gives
        // {"a","b"} with start reaching the size. For "a\0b", npos keeps "b" and the loop breaks.
        const std::size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return args;
}

} // namespace pilloscope
