#pragma once
// Writes that a user's action causes (the pills' places, a dismissal, a restore, a setting)
// never fail in silence: each failure is a line on standard error, and a notice names the file
// and the system's reason, once per file until a write to it succeeds again.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app.hpp"

namespace pilloscope {

// What a save was for: the notice's title, and what the user sees now that it failed.
struct SaveSubject {
    std::string_view title;
    std::string_view outcome;
};

inline constexpr SaveSubject pill_places{
    "Pilloscope can't save the pills' places",
    "The pills stay where they are until Pilloscope quits; at the next start they are back in "
    "their old places."};
inline constexpr SaveSubject dismissal{
    "Pilloscope can't dismiss the pill",
    "The pill stays, since the dismissal could not be kept; dismiss it again once the file can "
    "be written."};
inline constexpr SaveSubject restoration{
    "Pilloscope can't bring back the dismissed pills",
    "They stay hidden, since the file that hides them could not be removed."};
inline constexpr SaveSubject settings_change{"Pilloscope can't save the settings",
                                             "The settings stay as they were."};

// `file` as the user knows it: under `home`, "~/" and the rest; elsewhere unchanged.
[[nodiscard]] std::string shown_path(const std::filesystem::path& file,
                                     const std::filesystem::path& home);

// The system's reason at the end of a write's error text ("cannot create /x/.tmp: No space
// left on device" gives "No space left on device"); the whole text when it has no ": ".
[[nodiscard]] std::string failure_reason(std::string_view error);

// "<title>: <file>: <reason>", the line on standard error and the notice's first sentence.
[[nodiscard]] std::string save_failure_line(const SaveSubject& subject,
                                            const std::filesystem::path& file,
                                            std::string_view error,
                                            const std::filesystem::path& home);

// Reports the outcome of a write of `file` that a user's action caused. A failure writes its
// line on standard error and, unless a notice has told of this file since a write to it last
// succeeded, shows an error notice with the line and the subject's outcome. A success lets the
// next failure of that file be told again. Any thread.
void report_save(const App& app, const SaveSubject& subject, const std::filesystem::path& file,
                 const std::expected<void, std::string>& result);

} // namespace pilloscope
