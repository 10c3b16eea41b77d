#include "focus/terminal_host.hpp"

#include <algorithm>

namespace pilloscope {
namespace {

constexpr int most_ancestors = 40;

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool all_alphanumeric(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

} // namespace

std::vector<std::int64_t> ancestors(const ProcessTable& table, std::int64_t pid) {
    std::vector<std::int64_t> chain;
    auto it = table.find(pid);
    while (it != table.end() && chain.size() < most_ancestors) {
        std::int64_t parent = it->second.ppid;
        if (parent < 2) {
            break;
        }
        it = table.find(parent);
        if (it == table.end()) {
            break;
        }
        chain.push_back(parent);
    }
    return chain;
}

std::optional<ClientWindow> terminal_window(const ProcessTable& table, std::int64_t pid,
                                            const std::vector<ClientWindow>& windows) {
    for (auto ancestor : ancestors(table, pid)) {
        auto owned = std::ranges::find(windows, ancestor, &ClientWindow::pid);
        if (owned != windows.end()) {
            return *owned;
        }
    }
    return std::nullopt;
}

std::optional<std::string> terminal_device(const ProcessTable& table, std::int64_t pid) {
    auto it = table.find(pid);
    if (it == table.end()) {
        return std::nullopt;
    }
    std::string_view tty = it->second.tty;
    if ((tty.starts_with("pts/") && all_digits(tty.substr(4))) ||
        (tty.starts_with("tty") && all_alphanumeric(tty.substr(3)))) {
        return "/dev/" + std::string(tty);
    }
    return std::nullopt;
}

bool inside_tmux(const ProcessTable& table, std::int64_t pid) {
    return std::ranges::any_of(ancestors(table, pid), [&](std::int64_t ancestor) {
        return table.at(ancestor).command.starts_with("tmux");
    });
}

} // namespace pilloscope
