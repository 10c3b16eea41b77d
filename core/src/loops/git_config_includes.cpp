// A reader for just the include sections of git's configuration syntax. It errs towards "cannot
// tell": anything unusual in an include path makes the whole list unknown.

#include "git_config_includes.hpp"

#include "pilloscope/base/ascii.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>

namespace pilloscope {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), to_ascii_lower);
    return out;
}

bool mentions_include(std::string_view text) {
    return lower(text).find("include") != std::string::npos;
}

// The section name of a header line such as `[includeIf "gitdir:~/work/"]`, lower case, and
// what follows the closing bracket (git allows a variable on the same line).
std::pair<std::string, std::string_view> header(std::string_view line) {
    line.remove_prefix(1);
    const auto name_end = line.find_first_of(" \t\".]");
    const std::string name = lower(line.substr(0, name_end));
    const auto close = line.find(']');
    return {name, close == std::string_view::npos ? std::string_view() : line.substr(close + 1)};
}

// The value of a "path" variable, or none when the line sets something else. An empty string
// stands for a form that cannot be followed.
std::optional<std::string> path_value(std::string_view line) {
    const auto eq = line.find('=');
    const std::string key = lower(trim(line.substr(0, eq)));
    if (key != "path") {
        return std::nullopt;
    }
    if (eq == std::string_view::npos) {
        return std::string(); // a bare "path" is a boolean true: not a file git can include
    }
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    if (value.empty() || value.find_first_of("\\\"#;") != std::string_view::npos ||
        value.starts_with("%(") || (value.starts_with("~") && !value.starts_with("~/"))) {
        return std::string();
    }
    return std::string(value);
}

std::string resolve(const std::string& value, const std::string& file, const std::string& home) {
    if (value.starts_with("~/")) {
        return home + value.substr(1);
    }
    if (value.starts_with("/")) {
        return value;
    }
    const auto slash = file.rfind('/');
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/" + value;
}

} // namespace

std::optional<std::vector<std::string>>
config_include_paths(std::string_view text, const std::string& file, const std::string& home) {
    std::vector<std::string> paths;
    if (!mentions_include(text)) {
        return paths;
    }
    bool in_include = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with("[")) {
            auto [name, rest] = header(line);
            in_include = name == "include" || name == "includeif";
            line = trim(rest);
        }
        if (!in_include || line.empty() || line.starts_with("#") || line.starts_with(";")) {
            continue;
        }
        if (auto value = path_value(line)) {
            if (value->empty()) {
                return std::nullopt;
            }
            paths.push_back(resolve(*value, file, home));
        }
    }
    return paths;
}

} // namespace pilloscope
