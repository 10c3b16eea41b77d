/*
 * Turns the loop's text files into values. parse_summary keeps the last STATUS:, STEP:, NEXT: and
 * NOTES: line of a summary, and parse_progress counts a checklist's ticked and open boxes and
 * keeps the first open task. read_nohup and current_run_key read the log under the folder's .loop
 * directory. Both parsers go line by line through for_each_line and never fail: an empty or
 * unmatched text gives default values.
 */
#include "pilloscope/loops/loop_files.hpp"

#include "loop_lines.hpp"
#include "pilloscope/base/files.hpp"
#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/unicode.hpp"

namespace pilloscope {

SummaryBlock parse_summary(std::string_view text) {
    SummaryBlock block;
    const std::pair<std::string_view, std::string*> fields[] = {{"STATUS:", &block.status},
                                                                {"STEP:", &block.step},
                                                                {"NEXT:", &block.next},
                                                                {"NOTES:", &block.notes}};
    for_each_line(text, [&](std::string_view raw) {
        const std::string_view line = trim(raw);
        for (const auto& [prefix, field] : fields) {
            // Lines are trimmed before the test, so an indented "  STATUS: ok" counts, and a later
            // line with the same prefix overwrites the earlier value.
            if (line.starts_with(prefix)) {
                *field = trim(line.substr(prefix.size()));
                break;
            }
        }
        return true;
    });
    return block;
}

ProgressTally parse_progress(std::string_view text) {
    ProgressTally tally;
    for_each_line(text, [&](std::string_view line) {
        // Box lines are not trimmed, so only a box at the line's first byte counts; an indented "
        // - [x] " is skipped.
        if (line.starts_with("- [x] ") || line.starts_with("- [X] ")) {
            // sat_add makes a count stop at its largest value rather than wrap back to zero.
            tally.done = sat_add(tally.done, std::uint32_t{1});
        } else if (line.starts_with("- [ ] ")) {
            tally.open = sat_add(tally.open, std::uint32_t{1});
            if (!tally.next_task) {
                // 6 skips the "- [ ] " marker; only the first open box is kept, so "- [ ] b" then
                // "- [ ] c" gives "b".
                tally.next_task = std::string(line.substr(6));
            }
        }
        return true;
    });
    return tally;
}

std::filesystem::path nohup_path(const std::filesystem::path& folder) {
    return folder / ".loop" / "nohup.out";
}

std::optional<std::string> read_nohup(const std::filesystem::path& folder) {
    auto bytes = read_file_bytes(nohup_path(folder));
    if (!bytes) {
        return std::nullopt;
    }
    return is_valid_utf8(*bytes) ? std::move(*bytes) : decode_lenient(*bytes);
}

std::string current_run_key(const std::filesystem::path& folder) {
    // A missing or unreadable log gives the same key as an empty one.
    return run_key(read_nohup(folder).value_or(""));
}

} // namespace pilloscope
