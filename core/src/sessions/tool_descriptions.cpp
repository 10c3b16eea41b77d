// The one-line activity text of a tool call, from the tool's name and arguments.

#include "pilloscope/sessions/tool_descriptions.hpp"

#include "session_text.hpp"

#include "pilloscope/base/text.hpp"
#include "pilloscope/base/unicode.hpp"

#include <limits>

namespace pilloscope {
namespace {

// Counted in characters by char_count, not bytes.
constexpr std::size_t max_activity = 46;

// A text argument of the tool, trimmed; empty when missing or not a string.
std::string argument(const Json& input, const char* key) {
    // A tool_use block without input reaches here as a null value and yields empty arguments.
    if (!input.is_object()) {
        return {};
    }
    const auto found = input.find(key);
    if (found == input.end() || !found->is_string()) {
        return {};
    }
    return std::string(trim(found->get_ref<const std::string&>()));
}

// The last path piece is preferred; a path without one is shown whole, and a missing path reads "a
// file".
std::string file_name(const Json& input) {
    const std::string path = argument(input, "file_path");
    if (const auto name = last_path_name(path)) {
        return std::string(*name);
    }
    return path.empty() ? "a file" : path;
}

std::string first_line(std::string_view text) {
    return std::string(text.substr(0, text.find('\n')));
}

std::string host_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find("://"));
    return std::string(rest.substr(0, rest.find('/')));
}

// After the "mcp__" prefix, "srv__do_thing" keeps only the last piece "do_thing", which reads "do
// thing".
std::string mcp_action(std::string_view rest) {
    // Pieces are split from the left, so "a___b" ends in "_b".
    for (auto split = rest.find("__"); split != std::string_view::npos; split = rest.find("__")) {
        rest.remove_prefix(split + 2);
    }
    std::string action(rest);
    for (char& c : action) {
        if (c == '_') {
            c = ' ';
        }
    }
    return action;
}

// As shorten, but the label keeps its own colon: only the value is cut at its first colon.
std::string shorten_labelled(std::string_view label, std::string_view value) {
    std::string text = std::string(trim_end(label));
    const std::string rest = shorten(value, std::numeric_limits<std::size_t>::max());
    if (!rest.empty()) {
        text += ' ';
        text += rest;
    }
    // Text over 46 characters keeps its first 45, loses trailing spaces and gains an ellipsis, so
    // it stays within 46 characters.
    if (char_count(text) <= max_activity) {
        return text;
    }
    std::string cut(
        trim_end(std::string_view(text).substr(0, byte_offset_of_char(text, max_activity - 1))));
    cut += "…";
    return cut;
}

} // namespace

// Web searches and agent tasks go through shorten_labelled and return early; every other named
// tool is cut by shorten to 46 characters, and an unknown tool shows its own name.
std::string describe_tool(std::string_view name, const Json& input) {
    std::string text;
    if (name.empty()) {
        return {};
    }
    if (name == "Bash") {
        const std::string description = argument(input, "description");
        // The tool's own description wins; otherwise only the first line of the command follows "$
        // ".
        text = description.empty() ? "$ " + first_line(argument(input, "command")) : description;
    } else if (name == "Read") {
        text = "Reading " + file_name(input);
    } else if (name == "Write") {
        text = "Writing " + file_name(input);
    } else if (name == "Edit" || name == "MultiEdit" || name == "NotebookEdit") {
        text = "Editing " + file_name(input);
    } else if (name == "Grep" || name == "Glob") {
        // A missing pattern leaves just "Searching ".
        text = "Searching " + argument(input, "pattern");
    } else if (name == "WebSearch") {
        return shorten_labelled("Searching the web: ", argument(input, "query"));
    } else if (name == "WebFetch") {
        text = "Fetching " + host_of(argument(input, "url"));
    } else if (name == "Task" || name == "Agent") {
        const std::string description = argument(input, "description");
        return shorten_labelled("Agent: ", description.empty() ? "working" : description);
    } else if (name.starts_with("mcp__")) {
        text = mcp_action(name.substr(5));
    } else {
        text = std::string(name);
    }
    return shorten(text, max_activity);
}

} // namespace pilloscope
