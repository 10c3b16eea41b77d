#pragma once
// What a pill shows of a session's transcript: title, last prompt and current activity.

#include "pilloscope/json_reader.hpp"
#include "pilloscope/sessions.hpp"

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

// Only the end of a transcript is read; the larger tail only when the first holds neither a
// title nor a prompt, and then only for those two.
inline constexpr std::uint64_t transcript_tail_bytes = 256'000;
inline constexpr std::uint64_t transcript_title_tail_bytes = 4'000'000;

// The assistant's folder name for a working folder: every character other than an ASCII letter
// or digit becomes one "-".
[[nodiscard]] std::string project_folder_name(std::string_view cwd);

// The hook event's transcript_path when it belongs to this session (not checked for existence),
// else <home>/.claude/projects/<folder>/<sessionId>.jsonl, else the first project folder that
// holds <sessionId>.jsonl. None without a session id or when nothing is found.
[[nodiscard]] std::optional<std::filesystem::path> transcript_path(const Live& live);

// Through a process-wide cache keyed by path, size and modification time. A missing,
// unreadable or non-regular file (a FIFO never blocks) gives an empty Transcript.
[[nodiscard]] Transcript read_transcript(const std::filesystem::path& path);

// The end of a transcript in JSON lines. A cut first line, lines that are not JSON and lines of
// other kinds are skipped.
[[nodiscard]] Transcript parse_transcript(std::string_view text);

// A short text of what a tool call does, at most 46 characters ("Editing main.cpp").
[[nodiscard]] std::string describe_tool(std::string_view name, const Json& input);

// How much read_transcript has read from files in this process; cache hits add nothing.
struct TranscriptReads {
    std::uint64_t tails = 0;
    std::uint64_t bytes = 0;
};
[[nodiscard]] TranscriptReads transcript_reads();

} // namespace pilloscope
