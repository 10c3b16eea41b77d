#include "tree_links.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

enum class Refusal { leaves, loops };

// A place inside the tree, as the names of the folders from the top down.
using Place = std::vector<fs::path>;

fs::path path_of(const fs::path& top, const Place& place) {
    fs::path path = top;
    for (const auto& name : place) {
        path /= name;
    }
    return path;
}

// Walks `target` from `at`, which it moves to where the walk ends, following every link it
// meets. Names that do not exist are walked by their text: nothing beyond them resolves, but a
// ".." after them must still not climb out.
std::optional<Refusal> walk(const fs::path& top, Place& at, const fs::path& target, int& followed) {
    if (target.is_absolute()) {
        return Refusal::leaves;
    }
    for (const auto& part : target) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (at.empty()) {
                return Refusal::leaves;
            }
            at.pop_back();
            continue;
        }
        at.push_back(part);
        std::error_code error;
        const fs::path here = path_of(top, at);
        if (!fs::is_symlink(fs::symlink_status(here, error))) {
            continue;
        }
        if (++followed > max_followed_links) {
            return Refusal::loops;
        }
        const fs::path next = fs::read_symlink(here, error);
        if (error) {
            return Refusal::leaves;
        }
        at.pop_back();
        if (const auto refused = walk(top, at, next, followed)) {
            return refused;
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<void, std::string> check_tree_links(const fs::path& top) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_symlink(error)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(top);
        Place at(relative.begin(), relative.end());
        at.pop_back();
        const fs::path target = fs::read_symlink(it->path(), error);
        int followed = 0;
        const auto refused = error ? Refusal::leaves : walk(top, at, target, followed);
        const fs::path named = top.filename() / relative;
        if (refused == Refusal::leaves) {
            return std::unexpected(fmt::format(
                "the update archive's link {} leads out of its folder", named.string()));
        }
        if (refused == Refusal::loops) {
            return std::unexpected(
                fmt::format("the update archive's link {} leads through more than {} links",
                            named.string(), max_followed_links));
        }
    }
    if (error) {
        return std::unexpected(error.message());
    }
    return {};
}

} // namespace pilloscope::updating
