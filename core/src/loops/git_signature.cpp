// Signing a repository by stat alone. A signature covers everything that can move the answer of
// `git rev-list --count @{u}..HEAD` short of rewriting objects: how git finds the repository from
// the folder, HEAD, the configuration (with its includes and the user's and system's files), the
// loose refs of HEAD's branch and of the upstream, packed-refs, and what changes ancestry without
// moving a ref (shallow, grafts, replace refs). git replaces refs by writing a lock file and
// renaming it, so even a rewrite of the same size within one clock tick shows as a new inode.

#include "git_signature.hpp"

#include "git_config_includes.hpp"
#include "pilloscope/base/files.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <memory>

extern char** environ;

namespace pilloscope {
namespace {

constexpr std::size_t max_include_files = 64;
constexpr int max_include_depth = 10; // as git's own limit
constexpr std::size_t max_ref_folders = 1000;

bool missing_error(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The folder with every link resolved; none when it does not exist, an error for anything else.
std::expected<std::optional<std::string>, int> resolve(const std::filesystem::path& folder) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                           &std::free);
    if (!real) {
        if (missing_error(errno)) {
            return std::optional<std::string>();
        }
        return std::unexpected(errno);
    }
    return std::optional<std::string>(real.get());
}

bool present(const std::string& path) {
    const auto facts = facts_of(path);
    return !facts || facts->present; // what cannot be looked at may well be there
}

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Where git reads the user's and the system's configuration; more files than git reads in some
// settings, which costs at most a recount.
std::vector<std::string> outer_config_files() {
    std::vector<std::string> files = {"/etc/gitconfig"};
    for (const char* name : {"GIT_CONFIG_SYSTEM", "GIT_CONFIG_GLOBAL"}) {
        if (auto value = environment_value(name); value && !value->empty()) {
            files.push_back(std::move(*value));
        }
    }
    const auto home = environment_value("HOME");
    if (auto xdg = environment_value("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        files.push_back(*xdg + "/git/config");
    } else if (home) {
        files.push_back(*home + "/.config/git/config");
    }
    if (home) {
        files.push_back(*home + "/.gitconfig");
    }
    return files;
}

// Adds `configs` and, transitively, every file they include. False when an include cannot be
// followed or there are too many.
bool add_config_files(std::vector<std::string> configs, std::vector<std::string>& paths) {
    const std::string home = environment_value("HOME").value_or("");
    std::vector<std::pair<std::string, int>> pending;
    for (auto& config : configs) {
        pending.emplace_back(std::move(config), 0);
    }
    std::size_t added = 0;
    while (!pending.empty()) {
        auto [file, depth] = std::move(pending.back());
        pending.pop_back();
        if (++added > max_include_files) {
            return false;
        }
        paths.push_back(file);
        const auto text = read_state_file(file);
        if (!text) {
            if (missing_error(text.error().value())) {
                continue;
            }
            return false; // unreadable or huge: git may read what this cannot
        }
        const auto included = config_include_paths(*text, file, home);
        if (!included || (!included->empty() && depth >= max_include_depth)) {
            return false;
        }
        for (const std::string& path : *included) {
            pending.emplace_back(path, depth + 1);
        }
    }
    return true;
}

// A loose ref that names another ref would make the answer depend on a file not signed.
bool symbolic(const std::string& path) {
    const auto text = read_state_file(path);
    return text ? trim(*text).starts_with("ref:") : !missing_error(text.error().value());
}

// Every folder of the refs tree, so that a ref appearing anywhere in it is seen.
bool add_ref_folders(const std::string& refs, std::vector<std::string>& paths) {
    paths.push_back(refs);
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(refs, error);
    if (error) {
        return missing_error(error.value());
    }
    for (const auto end = std::filesystem::recursive_directory_iterator(); it != end;
         it.increment(error)) {
        if (error) {
            return false;
        }
        if (it->is_directory(error) && !it->is_symlink(error)) {
            if (paths.size() > max_ref_folders) {
                return false;
            }
            paths.push_back(it->path().string());
        }
    }
    return !error;
}

bool add_refs(const GitLayout& layout, std::vector<std::string>& paths) {
    const std::string& common = layout.common_dir;
    if (layout.head == "HEAD") {
        return true; // detached: no upstream whatever the refs say
    }
    if (!layout.head.starts_with("refs/heads/")) {
        return false;
    }
    paths.push_back(common + "/packed-refs");
    if (!layout.upstream) {
        // A missing upstream ref can appear under any name the configuration maps to.
        return add_ref_folders(common + "/refs", paths);
    }
    const std::string& upstream = *layout.upstream;
    if (!upstream.starts_with("refs/heads/") && !upstream.starts_with("refs/remotes/")) {
        return false;
    }
    for (const std::string* ref : {&layout.head, &upstream}) {
        const std::string path = common + "/" + *ref;
        if (symbolic(path)) {
            return false;
        }
        paths.push_back(path);
    }
    paths.push_back(common + "/shallow");
    paths.push_back(common + "/info/grafts");
    paths.push_back(common + "/refs/replace");
    return true;
}

// HEAD must say what git said of it: a branch as "ref: <name>", a detached HEAD a commit id.
bool head_agrees(const GitLayout& layout) {
    const auto text = read_state_file(layout.git_dir + "/HEAD");
    if (!text) {
        return false;
    }
    const std::string_view head = trim(*text);
    return layout.head == "HEAD" ? !head.starts_with("ref:") : head == "ref: " + layout.head;
}

bool inside(const std::string& folder, const std::string& top) {
    return folder == top || (folder.starts_with(top) && folder[top.size()] == '/');
}

std::string parent_of(const std::string& folder) {
    const auto slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// The child of "/" is "/x", so a level's entries are joined without doubling the slash.
std::string join(const std::string& folder, std::string_view name) {
    return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

} // namespace

std::optional<std::string> git_environment() {
    // Each of these moves the repository, its refs or its configuration away from what the
    // folder's files say.
    static constexpr std::array refused = {"GIT_DIR",
                                           "GIT_WORK_TREE",
                                           "GIT_COMMON_DIR",
                                           "GIT_OBJECT_DIRECTORY",
                                           "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                           "GIT_NAMESPACE",
                                           "GIT_REPLACE_REF_BASE",
                                           "GIT_GRAFT_FILE",
                                           "GIT_SHALLOW_FILE",
                                           "GIT_CONFIG_PARAMETERS",
                                           "GIT_CONFIG_COUNT"};
    std::vector<std::string_view> kept;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char first = **e;
        // Called for every loop on every refresh: most entries are passed over by their first
        // letter.
        if (first != 'G' && first != 'H' && first != 'X' && first != 'P') {
            continue;
        }
        const std::string_view entry(*e);
        const std::string_view name = entry.substr(0, entry.find('='));
        if (name.starts_with("GIT_") && std::ranges::find(refused, name) != refused.end()) {
            return std::nullopt;
        }
        if (name.starts_with("GIT_") || name == "HOME" || name == "XDG_CONFIG_HOME" ||
            name == "PATH") {
            kept.push_back(entry);
        }
    }
    std::ranges::sort(kept);
    std::string text;
    for (const std::string_view entry : kept) {
        text += entry;
        text += '\0';
    }
    return text;
}

std::optional<SignPlan> plan_outside(const std::filesystem::path& folder,
                                     const std::string& environment) {
    const auto real = resolve(folder);
    if (!real) {
        return std::nullopt;
    }
    SignPlan plan{environment, *real, std::nullopt, {}, {}};
    if (!*real) {
        return plan; // git cannot even enter it
    }
    for (std::string level = **real;; level = parent_of(level)) {
        for (const std::string_view name : {".git", "HEAD"}) {
            std::string path = join(level, name);
            if (present(path)) {
                return std::nullopt;
            }
            plan.layout_paths.push_back(std::move(path));
        }
        if (level == "/") {
            return plan;
        }
    }
}

std::optional<SignPlan> plan_repository(const std::filesystem::path& folder,
                                        const std::string& environment, const GitLayout& layout) {
    const auto real = resolve(folder);
    if (!real || !*real || !inside(**real, layout.top) ||
        present(layout.common_dir + "/reftable") || !head_agrees(layout)) {
        return std::nullopt;
    }
    SignPlan plan{environment, *real, layout, {}, {}};
    auto& paths = plan.layout_paths;
    for (std::string level = **real; level != layout.top; level = parent_of(level)) {
        for (const std::string_view name : {".git", "HEAD"}) {
            std::string path = join(level, name);
            if (present(path)) {
                return std::nullopt;
            }
            paths.push_back(std::move(path));
        }
    }
    paths.push_back(join(layout.top, ".git"));
    paths.push_back(layout.git_dir + "/HEAD");
    paths.push_back(layout.git_dir + "/commondir");
    paths.push_back(layout.common_dir + "/reftable");
    std::vector<std::string> configs = outer_config_files();
    configs.push_back(layout.common_dir + "/config");
    configs.push_back(layout.git_dir + "/config.worktree");
    if (!add_config_files(std::move(configs), paths) || !add_refs(layout, plan.ref_paths)) {
        return std::nullopt;
    }
    return plan;
}

std::optional<Signature> take_signature(const std::filesystem::path& folder, const SignPlan& plan,
                                        std::chrono::nanoseconds margin) {
    // The clock is read first: a change made while the files are looked at is newer than it.
    const timespec cutoff = settle_cutoff(margin);
    const auto real = resolve(folder);
    if (!real || *real != plan.real_folder) {
        return std::nullopt;
    }
    Signature signature;
    // The layout part holds files and the .git folder; the refs part folders whose entries are
    // refs.
    const auto sign = [&](const std::vector<std::string>& paths, FolderFacts folders,
                          std::vector<FileFacts>& out) {
        bool settled = true;
        out.reserve(paths.size());
        for (const std::string& path : paths) {
            const auto facts = facts_of(path, folders);
            if (!facts) {
                return std::optional<bool>();
            }
            settled = settled && settled_before(*facts, cutoff);
            out.push_back(*facts);
        }
        return std::optional<bool>(settled);
    };
    const auto layout_settled = sign(plan.layout_paths, FolderFacts::identity, signature.layout);
    const auto refs_settled = sign(plan.ref_paths, FolderFacts::content, signature.refs);
    if (!layout_settled || !refs_settled) {
        return std::nullopt;
    }
    signature.layout_settled = *layout_settled;
    signature.settled = *layout_settled && *refs_settled;
    return signature;
}

} // namespace pilloscope
