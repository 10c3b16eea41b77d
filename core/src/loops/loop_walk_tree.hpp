#pragma once
// The bounded activity walk, shared by the plain walk and the watched cache in front of it.

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

inline constexpr int walk_max_depth = 6;
inline constexpr std::size_t walk_max_entries = 300'000;

// True for the tool and dependency folder names the walk never enters.
[[nodiscard]] bool is_skipped_folder(std::string_view name);

[[nodiscard]] inline bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The newest modification time seen so far and one entry that has it.
struct Newest {
    bool found = false;
    timespec time{};
    std::string path;

    // Keeps `t` when it is newer; ties keep the entry found first.
    bool offer(const timespec& t);
};

struct WalkResult {
    Newest newest;
    std::size_t entries = 0; // entries counted, folders included
    bool capped = false;     // stopped at walk_max_entries
};

// Called with each folder's open descriptor, its path as the walk spells it and its depth, just
// before the folder is listed.
using FolderVisitor = std::function<void(int fd, const std::string& path, int depth)>;

// Walks `root` (followed when it is a link), calling `visit` (when set) for every folder listed.
[[nodiscard]] WalkResult walk_tree(const std::string& root, const FolderVisitor& visit);

[[nodiscard]] std::optional<std::chrono::system_clock::time_point> time_of(const Newest& newest);

} // namespace pilloscope
