#pragma once
// What a pill shows of a session's transcript: title, last prompt and current activity.

#include "pilloscope/json_reader.hpp"
#include "pilloscope/sessions.hpp"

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

[[nodiscard]] std::string project_folder_name(std::string_view cwd);
[[nodiscard]] std::optional<std::filesystem::path> transcript_path(const Live& live);
// Through a process-wide cache keyed by path, size and modification time.
[[nodiscard]] Transcript read_transcript(const std::filesystem::path& path);
[[nodiscard]] Transcript parse_transcript(std::string_view text);
[[nodiscard]] std::string describe_tool(std::string_view name, const Json& input);

} // namespace pilloscope
