#pragma once
// Stat facts of the files a folder's unpushed count depends on, so that an unchanged repository
// can be recognised without starting git.

#include "file_facts.hpp"
#include "git_layout.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pilloscope {

// The paths a folder's answer depends on, worked out after git named the layout.
struct SignPlan {
    std::string environment;                // the variables that steer git, as one text
    std::optional<std::string> real_folder; // the folder with links resolved; none when missing
    std::optional<GitLayout> layout;        // none: no repository holds the folder
    std::vector<std::string> layout_paths;  // decide which repository, branch and upstream
    std::vector<std::string> ref_paths;     // decide the count within that layout

    bool operator==(const SignPlan&) const = default;
};

struct Signature {
    std::vector<FileFacts> layout;
    std::vector<FileFacts> refs;
    // Every time in the part is older than the moment of signing less the margin, so a later
    // change within the same clock tick cannot leave identical facts behind.
    bool layout_settled = false;
    bool settled = false;

    [[nodiscard]] bool same_facts(const Signature& other) const {
        return layout == other.layout && refs == other.refs;
    }
};

// The environment variables that steer how git finds and reads a repository, as one text; none
// when one of them points git somewhere the folder does not decide (GIT_DIR and the like).
[[nodiscard]] std::optional<std::string> git_environment();

// The plan for a folder no repository holds: its resolved path and, for it and every folder above
// it, the absence of ".git" and of "HEAD" (git's two ways of finding a repository there). None
// when any of them is present or the folder cannot be resolved for another reason than being
// missing.
[[nodiscard]] std::optional<SignPlan> plan_outside(const std::filesystem::path& folder,
                                                   const std::string& environment);

// The plan for a folder inside the repository `layout` describes. None when the repository
// cannot be signed: reference tables, a symbolic branch or upstream, a HEAD that does not say
// what git said, a folder outside the work tree, configuration includes that cannot be followed.
[[nodiscard]] std::optional<SignPlan> plan_repository(const std::filesystem::path& folder,
                                                      const std::string& environment,
                                                      const GitLayout& layout);

// The facts of `plan`'s paths now. None when the folder no longer resolves to the plan's path or
// a path cannot be looked at (anything but present or missing).
[[nodiscard]] std::optional<Signature> take_signature(const std::filesystem::path& folder,
                                                      const SignPlan& plan,
                                                      std::chrono::nanoseconds margin);

} // namespace pilloscope
