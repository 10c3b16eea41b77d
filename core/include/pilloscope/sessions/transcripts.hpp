#pragma once
// What a pill shows of a session's transcript: title, last prompt and current activity.

#include "pilloscope/sessions/sessions.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

struct Transcript {
    std::string title;
    std::string prompt;
    std::string activity;
    bool operator==(const Transcript&) const = default;
};

// The assistant's folder name for a working folder: every character other than an ASCII letter
// or digit becomes one "-".
[[nodiscard]] std::string project_folder_name(std::string_view cwd);

// The hook event's transcript_path when it belongs to this session (not checked for existence),
// else <home>/.claude/projects/<folder>/<sessionId>.jsonl, else the first project folder that
// holds <sessionId>.jsonl. None without a session id or when nothing is found.
[[nodiscard]] std::optional<std::filesystem::path> transcript_path(const Live& live);

// The end of a transcript in JSON lines. A cut first line, lines that are not JSON and lines of
// other kinds are skipped.
[[nodiscard]] Transcript parse_transcript(std::string_view text);
} // namespace pilloscope
