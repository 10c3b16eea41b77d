#include "pilloscope/list/dismissals.hpp"

#include "pilloscope/list/dismissals_file.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/saturating.hpp"
#include "pilloscope/loops/loop_file_memory.hpp"
#include "pilloscope/sessions/session_status.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>

namespace pilloscope {
namespace {

constexpr std::int64_t millis_per_hour = 3'600'000;

// Held across the whole read-change-write of the file, so that two dismissals at once (the
// pill menu and the tray menu) never lose one another. Readers need no lock: the file is only
// ever replaced whole by a rename.
std::mutex& dismissal_lock() {
    static std::mutex lock;
    return lock;
}

std::string session_key(std::int64_t pid) {
    return fmt::format("session:{}", pid);
}

bool session_file_exists(std::int64_t pid) {
    struct stat st {};
    const auto file = home() / ".claude" / "sessions" / fmt::format("{}.json", pid);
    return ::stat(file.c_str(), &st) == 0;
}

// An entry matters while its session's record exists, or while its loop is in the same run.
bool still_matters(const std::string& id, const std::string& value) {
    if (const auto pid = session_pid(id)) {
        return session_file_exists(*pid);
    }
    return value == remembered_run_key(id);
}

} // namespace

std::expected<void, std::string> dismiss(std::string_view id) {
    return dismiss(id, now_ms());
}

std::expected<void, std::string> dismiss(std::string_view id, std::int64_t now) {
    std::lock_guard guard(dismissal_lock());
    DismissalMap map = load_dismissed();
    std::erase_if(map, [](const auto& entry) { return !still_matters(entry.first, entry.second); });
    const std::string key(id);
    map[key] = session_pid(id) ? fmt::format("{}", std::max<std::int64_t>(now, 0))
                               : remembered_run_key(key);
    return replace_file(dismissed_path(), dismissed_to_json(map));
}

std::expected<void, std::string> restore_dismissed() {
    std::lock_guard guard(dismissal_lock());
    std::error_code error;
    // A missing file is no error: remove says so by its result, not its code.
    std::filesystem::remove(dismissed_path(), error);
    if (error) {
        return std::unexpected(
            fmt::format("cannot remove {}: {}", dismissed_path().string(), error.message()));
    }
    return {};
}

bool loop_dismissed(const DismissalMap& map, const std::string& path) {
    const auto entry = map.find(path);
    return entry != map.end() && entry->second == remembered_run_key(path);
}

bool session_dismissed(const Live& live, const DismissalMap& map) {
    const auto entry = map.find(session_key(live.session.pid));
    if (entry == map.end()) {
        return false;
    }
    const auto dismissed_at = parse_dismissal_time(entry->second);
    if (!dismissed_at) {
        return false;
    }
    const std::int64_t status_at = live.session.status_updated_at.value_or(0);
    switch (session_state(live.session, live.hook)) {
    case State::idle:
        return true;
    case State::blocked:
        return *dismissed_at >= (live.hook ? live.hook->hook_at : status_at);
    default:
        return *dismissed_at >= status_at;
    }
}

bool idle_expired(const Live& live, const Config& config, std::int64_t now) {
    const auto status_at = live.session.status_updated_at;
    if (!status_at || session_state(live.session, live.hook) != State::idle) {
        return false;
    }
    const std::int64_t limit =
        sat_mul(std::max<std::int64_t>(config.idle_hours, 0), millis_per_hour);
    return sat_sub(now, *status_at) > limit;
}

std::vector<Live> shown_sessions(const Config& config) {
    return shown_sessions(config, now_ms());
}

std::vector<Live> shown_sessions(const Config& config, std::int64_t now) {
    const DismissalMap map = load_dismissed();
    std::vector<Live> shown = live_sessions(config, now);
    std::erase_if(shown, [&](const Live& live) {
        return idle_expired(live, config, now) || session_dismissed(live, map);
    });
    return shown;
}

} // namespace pilloscope
