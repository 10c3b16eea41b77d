#pragma once
// The parts every child process is built from: its environment, the pointer arrays execve and
// posix_spawn take, and the spawn actions and attributes, released however the start ends.

#include <spawn.h>
#include <unistd.h> // environ

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// A variable of the environment to set (a value) or remove (nothing).
struct EnvChange {
    std::string_view name;
    std::optional<std::string> value;
};

// This process's environment with `changes` made: each named variable is dropped, then the ones
// with a value are added.
inline std::vector<std::string> environment_with(std::span<const EnvChange> changes) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        if (std::none_of(changes.begin(), changes.end(),
                         [name](const EnvChange& change) { return change.name == name; })) {
            env.emplace_back(entry);
        }
    }
    for (const auto& change : changes) {
        if (change.value) {
            env.push_back(std::string(change.name) + "=" + *change.value);
        }
    }
    return env;
}

// Pointers into `texts`, ended by a null one; valid while `texts` is unchanged.
inline std::vector<char*> argv_pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    [[nodiscard]] posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    [[nodiscard]] posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

} // namespace pilloscope
