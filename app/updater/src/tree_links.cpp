#include "tree_links.hpp"

#include <unistd.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

enum class Refusal { leaves, loops };

enum class Kind { folder, link, other };

// Lets a folder's entries be found by a name cut from a target, without a copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

struct Node {
    std::size_t parent = 0;
    Kind kind = Kind::other;
    std::string name;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> entries;
};

// The tree as listed once, so that a walk costs one look-up per name however deep it goes;
// nodes[0] is the top. Link targets are read only when a walk needs them.
struct Tree {
    std::vector<Node> nodes;
    std::vector<std::size_t> links; // in the order they were listed
};

std::expected<Tree, std::string> list_tree(const fs::path& top) {
    Tree tree;
    tree.nodes.push_back({0, Kind::folder, {}, {}});
    std::vector<std::size_t> folders{0}; // the folder being listed at each depth
    std::error_code error;
    for (fs::recursive_directory_iterator it(top, error), end; !error && it != end;
         it.increment(error)) {
        const auto depth = static_cast<std::size_t>(it.depth());
        const bool link = it->is_symlink(error);
        const bool folder = !error && !link && it->is_directory(error);
        if (error) {
            break;
        }
        const std::size_t index = tree.nodes.size();
        std::string name = it->path().filename().string();
        tree.nodes[folders[depth]].entries.emplace(name, index);
        tree.nodes.push_back({folders[depth],
                              link     ? Kind::link
                              : folder ? Kind::folder
                                       : Kind::other,
                              std::move(name),
                              {}});
        if (folder) {
            folders.resize(depth + 1);
            folders.push_back(index);
        } else if (link) {
            tree.links.push_back(index);
        }
    }
    if (error) {
        return std::unexpected(error.message());
    }
    return tree;
}

fs::path path_from_top(const Tree& tree, std::size_t node) {
    std::vector<const std::string*> names;
    for (; node != 0; node = tree.nodes[node].parent) {
        names.push_back(&tree.nodes[node].name);
    }
    fs::path path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        path /= **name;
    }
    return path;
}

// A link's target as its bytes: a path object would split it into its names up front, which
// costs more than the whole walk.
std::optional<std::string> read_target(const fs::path& link) {
    std::string target(4096, '\0');
    while (true) {
        const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
        if (size < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(size) < target.size()) {
            target.resize(static_cast<std::size_t>(size));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Where a walk stands: a folder of the tree, and how many names below it it went by text
// alone (names that do not exist, or lie under a file). Nothing under such a name can be a
// link, so only a ".." climbing back needs them, and only their count.
struct Place {
    std::size_t folder = 0;
    std::size_t beyond = 0;
};

// Where a link's target leads from the link's folder, and how many links the walk followed on
// the way; a refusal keeps the count it was found at. It is the same wherever the walk that
// meets the link came from, so each link is walked once.
struct Outcome {
    std::optional<Refusal> refused;
    Place end;
    int followed = 0;
};

// Applies the outcome of a link met on the way to `walk`, as if its target had been walked
// in place after following it.
void follow(Outcome& walk, const Outcome& link) {
    walk.followed += 1 + link.followed;
    if (link.refused == Refusal::loops || walk.followed > max_followed_links) {
        walk.refused = Refusal::loops;
    } else if (link.refused) {
        walk.refused = link.refused;
    } else {
        walk.end = link.end;
    }
}

class Resolver {
public:
    Resolver(const fs::path& top, const Tree& tree)
        : top_(top), tree_(tree), known_(tree.nodes.size()), walking_(tree.nodes.size()) {}

    const Outcome& outcome_of(std::size_t link) {
        if (!known_[link]) {
            resolve(link);
        }
        return *known_[link];
    }

private:
    struct Walk {
        std::size_t link;
        std::string target;
        std::size_t next = 0; // where the next name of the target starts
        Outcome outcome;
    };

    // The walks wait on one another, each for the link the one above it walks, and run on an
    // explicit stack: a chain of links may be as long as the tree has links.
    void resolve(std::size_t link) {
        begin(link);
        while (!walks_.empty()) {
            Walk& walk = walks_.back();
            if (const auto needed = advance(walk)) {
                begin(*needed);
                // The first walk follows every link above it, and those are now more than
                // allowed: it loops whatever they find.
                if (walks_.size() > std::size_t{max_followed_links} + 1) {
                    finish(walks_.front(), Outcome{Refusal::loops, {}, max_followed_links + 1});
                    walks_.pop_front();
                }
                continue;
            }
            finish(walk, walk.outcome);
            walks_.pop_back();
        }
    }

    void begin(std::size_t link) {
        walking_[link] = true;
        auto target = read_target(top_ / path_from_top(tree_, link));
        Walk walk{link, target ? std::move(*target) : std::string(), 0, {}};
        walk.outcome.end.folder = tree_.nodes[link].parent;
        if (!target || walk.target.starts_with('/')) {
            walk.outcome.refused = Refusal::leaves;
        }
        walks_.push_back(std::move(walk));
    }

    void finish(const Walk& walk, const Outcome& outcome) {
        known_[walk.link] = outcome;
        walking_[walk.link] = false;
    }

    // Walks on until the target ends, is refused, or meets a link not walked yet, which it
    // returns; the walk goes on from that link once its outcome is known.
    std::optional<std::size_t> advance(Walk& walk) {
        const std::string_view target = walk.target;
        Outcome& outcome = walk.outcome;
        Place& at = outcome.end;
        while (!outcome.refused && walk.next < target.size()) {
            std::size_t stop = walk.next;
            while (stop < target.size() && target[stop] != '/') {
                ++stop;
            }
            const std::string_view name = target.substr(walk.next, stop - walk.next);
            if (name == "..") {
                if (at.beyond > 0) {
                    --at.beyond;
                } else if (at.folder == 0) {
                    outcome.refused = Refusal::leaves;
                } else {
                    at.folder = tree_.nodes[at.folder].parent;
                }
            } else if (!name.empty() && name != ".") {
                const auto& entries = tree_.nodes[at.folder].entries;
                const auto found = at.beyond == 0 ? entries.find(name) : entries.end();
                const Kind kind =
                    found == entries.end() ? Kind::other : tree_.nodes[found->second].kind;
                if (kind == Kind::folder) {
                    at.folder = found->second;
                } else if (kind == Kind::other) {
                    ++at.beyond;
                } else if (walking_[found->second]) {
                    // A link met again while its own walk waits comes round to here again,
                    // and again, however many times it is followed.
                    outcome.refused = Refusal::loops;
                } else if (!known_[found->second]) {
                    return found->second;
                } else {
                    follow(outcome, *known_[found->second]);
                }
            }
            walk.next = stop + 1;
        }
        return std::nullopt;
    }

    const fs::path& top_;
    const Tree& tree_;
    std::vector<std::optional<Outcome>> known_;
    std::vector<bool> walking_;
    std::deque<Walk> walks_;
};

} // namespace

std::expected<void, std::string> check_tree_links(const fs::path& top) {
    const auto tree = list_tree(top);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    Resolver resolver(top, *tree);
    for (const std::size_t link : tree->links) {
        const auto refused = resolver.outcome_of(link).refused;
        if (!refused) {
            continue;
        }
        const fs::path named = top.filename() / path_from_top(*tree, link);
        if (refused == Refusal::leaves) {
            return std::unexpected(fmt::format(
                "the update archive's link {} leads out of its folder", named.string()));
        }
        return std::unexpected(
            fmt::format("the update archive's link {} leads through more than {} links",
                        named.string(), max_followed_links));
    }
    return {};
}

} // namespace pilloscope::updating
