#pragma once
// Line splitting shared by the loop file parsers.

#include <cstddef>
#include <string_view>

namespace pilloscope {

// Calls f(line) for each line of `text`, split at "\n" with a "\r" just before it dropped.
// A final line without "\n" counts; an empty text has no line. f returns false to stop early.
template <typename F> void for_each_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (next != end && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!f(line)) {
            return;
        }
        start = next;
    }
}

} // namespace pilloscope
