#pragma once
// Starting and waiting for the programs a whole-program test needs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pilloscope/test_support/file_contents.hpp>

extern char** environ;

namespace pilloscope::test_support {

// Environment changes: a value sets the variable, nothing removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& argv, const EnvChanges& env = {},
          const std::string& output = "/dev/null") {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) {
            if (value) {
                vars[key] = *value;
            } else {
                vars.erase(key);
            }
        }
        std::vector<std::string> env_text;
        for (const auto& [key, value] : vars) {
            env_text.push_back(key + "=" + value);
        }
        std::vector<char*> args, envp;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        for (auto& e : env_text) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // A process that has become this one's child, as an orphaned descendant does when this
    // process is its subreaper.
    [[nodiscard]] static Child adopt(pid_t pid) {
        Child child;
        child.pid_ = pid;
        return child;
    }
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&& other) noexcept {
        std::swap(pid_, other.pid_);
        return *this;
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The exit status, or nothing when the child has not ended within the time.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

// Runs a program to its end and returns its exit status (or nothing after the time limit).
inline std::optional<int> run(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    Child child(argv);
    return child.wait(limit);
}

// Polls until the condition holds or the time is up.
template <class F> bool eventually(F condition, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The environments of the processes directly below `parent` whose command name is `name` (as
// /proc cuts it, to 15 characters), each as its NAME=VALUE strings. A process may end while its
// files are read; it is then left out.
inline std::vector<std::vector<std::string>> child_environments(pid_t parent,
                                                                const std::string& name) {
    std::vector<std::vector<std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string line = read_file(entry.path() / "stat");
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || line.substr(open + 1, close - open - 1) != name) {
            continue;
        }
        std::vector<std::string> vars;
        std::istringstream environ_text(read_file(entry.path() / "environ"));
        for (std::string var; std::getline(environ_text, var, '\0');) {
            vars.push_back(var);
        }
        found.push_back(std::move(vars));
    }
    return found;
}

// A private D-Bus session bus, its address told through `address_file` (removed once read).
inline Child start_session_bus(const std::string& address_file, std::string& address) {
    Child bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, address_file);
    eventually(
        [&] {
            std::ifstream in(address_file);
            std::getline(in, address);
            return !address.empty();
        },
        std::chrono::seconds(10));
    std::filesystem::remove(address_file);
    return bus;
}

} // namespace pilloscope::test_support
