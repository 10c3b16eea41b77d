/*
 * Turns the result of a write that a user caused into feedback. A success removes the file from
 * the shared failed_saves set. A failure prints its line to standard error and shows an error
 * notice only when it newly enters that set.
 */
#include "dialogs/save_failures.hpp"

#include <cstdio>

#include <fmt/format.h>

#include <pilloscope/base/files.hpp>

#include "dialogs/dialog_queue.hpp"

namespace pilloscope {

std::string shown_path(const std::filesystem::path& file, const std::filesystem::path& home) {
    const auto relative = file.lexically_relative(home);
    // A file outside home comes out relative with a leading "..", and then the full path is kept.
    // For example, /etc/x under home /home/a gives ../../etc/x.
    if (home.empty() || relative.empty() || *relative.begin() == "..") {
        return file.string();
    }
    return "~/" + relative.string();
}

std::string failure_reason(std::string_view error) {
    const auto colon = error.rfind(": ");
    return std::string(colon == std::string_view::npos ? error : error.substr(colon + 2));
}

std::string save_failure_line(const SaveSubject& subject, const std::filesystem::path& file,
                              std::string_view error, const std::filesystem::path& home) {
    return fmt::format("{}: {}: {}", subject.title, shown_path(file, home), failure_reason(error));
}

void report_save(const App& app, const SaveSubject& subject, const std::filesystem::path& file,
                 const std::expected<void, std::string>& result) {
    bool first = false;
    {
        auto& dialogs = app.states.dialogs;
        std::lock_guard lock(dialogs.mutex);
        if (result) {
            dialogs.value.failed_saves.erase(file.string());
            return;
        }
        // insert reports false when the file already failed, so only the first failure since the
        // last success raises a notice.
        first = dialogs.value.failed_saves.insert(file.string()).second;
    }
    const std::string line = save_failure_line(subject, file, result.error(), home());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (first) {
        notice(app, std::string(subject.title), fmt::format("{}. {}", line, subject.outcome),
               NoticeKind::error);
    }
}

} // namespace pilloscope
