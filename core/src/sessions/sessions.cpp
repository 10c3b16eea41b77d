#include "pilloscope/sessions/sessions.hpp"

#include "pilloscope/sessions/process_starts.hpp"
#include "pilloscope/sessions/session_records.hpp"

#include "session_text.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/folder_entries.hpp"
#include "pilloscope/base/saturating.hpp"
#include "pilloscope/base/unicode.hpp"

#include <algorithm>
#include <set>
#include <unistd.h>

namespace pilloscope {
namespace {

// The hook commands never delete their files, so those of ended sessions are removed here once
// they are more than a minute old. Files of running sessions are never touched.
void remove_stale_hooks(const std::set<std::int64_t>& running, std::int64_t now) {
    const auto folder = hook_folder();
    for (const std::string& name : list_folder(folder).value_or(std::vector<std::string>{})) {
        const auto path = folder / name;
        if (!is_valid_utf8(name)) {
            continue;
        }
        const auto pid = parse_decimal(std::string_view(name).substr(0, name.find('.')));
        if (!pid || running.contains(*pid)) {
            continue;
        }
        const auto modified = mtime_ms(path);
        if (!modified || sat_sub(now, *modified) < 60'001) {
            continue;
        }
        // unlink, not remove: a folder with a numeric name is left alone.
        (void)::unlink(path.c_str());
    }
}

// `now` absent: the clock is read just before the hook files are judged.
std::vector<Live> find_live(const Config& config, std::optional<std::int64_t> now) {
    if (!config.sessions) {
        return {};
    }
    std::vector<SessionFile> records = read_session_records(home() / ".claude" / "sessions");

    const StartTable starts = read_start_table(records);
    std::erase_if(records, [&](const SessionFile& r) { return !process_matches(r, starts); });

    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        const auto key_a = std::pair(a.started_at.value_or(0), a.pid);
        const auto key_b = std::pair(b.started_at.value_or(0), b.pid);
        return key_a < key_b;
    });

    std::set<std::int64_t> running;
    for (const auto& record : records) {
        running.insert(record.pid);
    }
    remove_stale_hooks(running, now ? *now : now_ms());

    std::vector<Live> lives;
    lives.reserve(records.size());
    for (auto& record : records) {
        auto hook = read_hook(record.pid, record.session_id);
        lives.push_back(Live{std::move(record), std::move(hook)});
    }
    return lives;
}

} // namespace

std::vector<Live> live_sessions(const Config& config) {
    return find_live(config, std::nullopt);
}

std::vector<Live> live_sessions(const Config& config, std::int64_t now) {
    return find_live(config, now);
}

std::optional<std::int64_t> session_pid(std::string_view id) {
    constexpr std::string_view prefix = "session:";
    if (!id.starts_with(prefix)) {
        return std::nullopt;
    }
    return parse_decimal(id.substr(prefix.size()));
}

} // namespace pilloscope
