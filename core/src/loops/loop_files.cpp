#include "pilloscope/loops/loop_files.hpp"

#include "loop_lines.hpp"
#include "pilloscope/base/files.hpp"
#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/unicode.hpp"

#include <fmt/format.h>

namespace pilloscope {
namespace {

constexpr std::string_view run_start_marker = "] ## Night loop started";

bool is_hex(std::string_view text) {
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return !text.empty();
}

// The start of the line holding `at`.
std::size_t line_start(std::string_view text, std::size_t at) {
    const std::size_t newline = text.rfind('\n', at);
    return newline == std::string_view::npos ? 0 : newline + 1;
}

// The offset of the last line that holds a run-start marker, if any.
std::optional<std::size_t> last_run_start(std::string_view text) {
    const std::size_t at = text.rfind(run_start_marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return line_start(text, at);
}

std::optional<std::string> step_head(std::string_view line) {
    const std::size_t step = line.find("] Step ");
    if (step == std::string_view::npos) {
        return std::nullopt;
    }
    constexpr std::string_view starting = ": starting (HEAD ";
    const std::string_view after_step = line.substr(step + 7);
    const std::size_t head = after_step.find(starting);
    if (head == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view commit = after_step.substr(head + starting.size());
    commit = trim(commit.substr(0, commit.find(')')));
    if (!is_hex(commit)) {
        return std::nullopt;
    }
    return std::string(commit);
}

} // namespace

SummaryBlock parse_summary(std::string_view text) {
    SummaryBlock block;
    const std::pair<std::string_view, std::string*> fields[] = {{"STATUS:", &block.status},
                                                                {"STEP:", &block.step},
                                                                {"NEXT:", &block.next},
                                                                {"NOTES:", &block.notes}};
    for_each_line(text, [&](std::string_view raw) {
        const std::string_view line = trim(raw);
        for (const auto& [prefix, field] : fields) {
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
        if (line.starts_with("- [x] ") || line.starts_with("- [X] ")) {
            tally.done = sat_add(tally.done, std::uint32_t{1});
        } else if (line.starts_with("- [ ] ")) {
            tally.open = sat_add(tally.open, std::uint32_t{1});
            if (!tally.next_task) {
                tally.next_task = std::string(line.substr(6));
            }
        }
        return true;
    });
    return tally;
}

void RunScan::add(std::string_view line) {
    if (auto parsed = parse_line(line)) {
        if (std::holds_alternative<Started>(parsed->second)) {
            lines.clear();
        }
        lines.push_back(std::move(*parsed));
    }
    if (line.find(run_start_marker) != std::string_view::npos) {
        run_started = true;
        start_head.reset();
    }
    if (run_started && !start_head) {
        start_head = step_head(line);
    }
}

std::optional<std::string> run_start_head(std::string_view text) {
    const auto start = last_run_start(text);
    if (!start) {
        return std::nullopt;
    }
    std::optional<std::string> head;
    for_each_line(text.substr(*start), [&](std::string_view line) {
        head = step_head(line);
        return !head;
    });
    return head;
}

std::string run_key(std::string_view text) {
    const auto start = last_run_start(text);
    if (!start) {
        return fmt::format("{} bytes", text.size());
    }
    std::string_view line = text.substr(*start);
    line = line.substr(0, line.find('\n'));
    return fmt::format("{}|{}", trim(line), run_start_head(text).value_or(""));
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
    return run_key(read_nohup(folder).value_or(""));
}

} // namespace pilloscope
