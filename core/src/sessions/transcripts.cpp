/*
 * Extracts a title, the last prompt and the current tool activity from a session's JSONL
 * transcript, and finds that transcript on disk. transcript_path prefers the path given by a hook
 * of the same session, then the project folder derived from the working folder, then a scan of
 * every project folder. parse_transcript goes through the lines in order, parses only those
 * carrying a known type mark and lets later lines overwrite earlier values, so each field reflects
 * the last fitting line; a custom title beats a generated one.
 */
#include "pilloscope/sessions/transcripts.hpp"

#include "pilloscope/sessions/tool_descriptions.hpp"

#include "session_text.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/folder_entries.hpp"
#include "pilloscope/base/lines.hpp"
#include "pilloscope/base/unicode.hpp"

#include <array>
#include <sys/stat.h>

namespace pilloscope {
namespace {

// Any entry that can be stat'ed passes, a folder included.
bool metadata_readable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Only lines with one of these marks can matter; the others are never parsed.
constexpr std::array<std::string_view, 4> type_marks = {
    R"("type":"ai-title")", R"("type":"custom-title")", R"("type":"last-prompt")",
    R"("type":"assistant")"};

// The marks are matched as exact compact text, so a line written as "type": "assistant" with
// spaces is skipped; a match inside other text is sorted out by the type check after parsing.
bool may_matter(std::string_view line) {
    for (std::string_view mark : type_marks) {
        if (line.find(mark) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Replaces `out` with the trimmed text of `key` when that is a non-blank string.
void take_text(const Json& line, const char* key, std::string& out) {
    const auto found = line.find(key);
    if (found == line.end() || !found->is_string()) {
        return;
    }
    const std::string_view text = trim(found->get_ref<const std::string&>());
    // A blank value leaves the earlier text in place.
    if (!text.empty()) {
        out = std::string(text);
    }
}

// The activity of a main-chain assistant line: its last tool use, or nothing.
std::string activity_of(const Json& line) {
    const auto message = line.find("message");
    if (message == line.end() || !message->is_object()) {
        return {};
    }
    const auto content = message->find("content");
    if (content == message->end() || !content->is_array()) {
        return {};
    }
    // Blocks are searched from the end, so the last tool use in the message gives the activity; a
    // message without one yields empty.
    for (auto block = content->rbegin(); block != content->rend(); ++block) {
        if (!block->is_object()) {
            continue;
        }
        const auto type = block->find("type");
        if (type == block->end() || !type->is_string() ||
            type->get_ref<const std::string&>() != "tool_use") {
            continue;
        }
        static const Json no_input(nullptr);
        const auto name = block->find("name");
        const auto input = block->find("input");
        // By reference: the input is the user's data and may be large.
        const Json& arguments = input != block->end() ? *input : no_input;
        return describe_tool(name != block->end() && name->is_string()
                                 ? name->get_ref<const std::string&>()
                                 : std::string_view{},
                             arguments);
    }
    return {};
}

} // namespace

// ASCII letters and digits are kept and every other character becomes one "-": "/home/a.b/é" gives
// "-home-a-b--", the second byte of "é" adding nothing.
std::string project_folder_name(std::string_view cwd) {
    const std::string text = decode_lenient(cwd);
    std::string name;
    name.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9')) {
            name += c;
        } else if ((byte & 0xC0) != 0x80) {
            // One "-" per character: continuation bytes add nothing.
            name += '-';
        }
    }
    return name;
}

std::optional<std::filesystem::path> transcript_path(const Live& live) {
    const SessionFile& session = live.session;
    if (session.session_id.empty()) {
        return std::nullopt;
    }
    // A hook path is used only when the hook belongs to this same session and names a path.
    if (live.hook && live.hook->event.session_id == session.session_id &&
        !live.hook->event.transcript_path.empty()) {
        return std::filesystem::path(live.hook->event.transcript_path);
    }
    const auto projects = home() / ".claude" / "projects";
    const std::string file = session.session_id + ".jsonl";
    if (auto direct = projects / project_folder_name(session.cwd) / file;
        metadata_readable(direct)) {
        return direct;
    }
    // The folders are tried in listing order and the first that holds the file wins.
    for (const std::string& name : list_folder(projects).value_or(std::vector<std::string>{})) {
        if (auto candidate = projects / name / file; metadata_readable(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

Transcript parse_transcript(std::string_view text) {
    std::string ai_title;
    std::string custom_title;
    Transcript result;
    for (std::string_view line : split_lines(text)) {
        if (!may_matter(line)) {
            continue;
        }
        // When a key repeats within a line, its last value is used.
        const auto value = parse_json(line, DuplicateKeys::last_wins);
        if (!value || !value->is_object()) {
            continue;
        }
        const auto type = value->find("type");
        if (type == value->end() || !type->is_string()) {
            continue;
        }
        const auto& kind = type->get_ref<const std::string&>();
        if (kind == "ai-title") {
            take_text(*value, "aiTitle", ai_title);
        } else if (kind == "custom-title") {
            take_text(*value, "customTitle", custom_title);
        } else if (kind == "last-prompt") {
            take_text(*value, "lastPrompt", result.prompt);
        } else if (kind == "assistant") {
            const auto side = value->find("isSidechain");
            // Only a true boolean marks a side chain; such lines change nothing.
            if (side != value->end() && side->is_boolean() && side->get<bool>()) {
                continue;
            }
            // Assigned even when empty, so a later assistant line without a tool use clears an
            // earlier activity.
            result.activity = activity_of(*value);
        }
    }
    // The custom title is chosen when present, whichever of the two came later in the text.
    result.title = custom_title.empty() ? std::move(ai_title) : std::move(custom_title);
    return result;
}

} // namespace pilloscope
