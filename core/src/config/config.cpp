#include "pilloscope/config/config.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/json_reader.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace pilloscope {
namespace {

// Held across every write of config.json and across load_config's read and rewrite, so that
// writes from the refresher, tray threads and commands never interleave and a save never lands
// between a read and the rewrite made from it.
std::mutex& config_write_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<Config> parse_config(std::string_view text) {
    const auto value = parse_json(text);
    if (!value) {
        return std::nullopt;
    }
    const auto fields = record_fields(*value, {"projects", "scan", "recent_hours", "stall_minutes",
                                               "editor", "sessions", "idle_hours"});
    if (!fields) {
        return std::nullopt;
    }
    Config config = default_config();
    const auto& f = *fields;
    if (!read_field(f[0], config.projects) || !read_field(f[1], config.scan) ||
        !read_field(f[2], config.recent_hours) || !read_field(f[3], config.stall_minutes) ||
        !read_field(f[4], config.editor) || !read_field(f[5], config.sessions) ||
        !read_field(f[6], config.idle_hours)) {
        return std::nullopt;
    }
    return config;
}

// The configuration that the file at `path` holds, the defaults when it is missing; when it is
// there but holds none this version can read, why it must not be written over: the user's
// values in it would be lost.
std::expected<Config, std::string> stored_config(const std::filesystem::path& path) {
    const auto bytes = read_state_file(path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) {
            return default_config();
        }
        if (bytes.error() == std::errc::file_too_large) {
            return std::unexpected("is larger than a configuration can be");
        }
        return std::unexpected("can't be read (" + bytes.error().message() + ")");
    }
    if (!parse_json(*bytes)) {
        return std::unexpected("isn't valid JSON");
    }
    auto config = parse_config(*bytes);
    if (!config) {
        return std::unexpected("holds a value of the wrong type");
    }
    return std::move(*config);
}

// The caller holds config_write_lock.
std::expected<void, std::string> write_config(const Config& config) {
    return replace_file(config_path(), config_to_pretty_json(config));
}

} // namespace

std::vector<std::string> default_scan() {
    return {"~/Documents/Dev"};
}

std::string default_editor() {
    return "Visual Studio Code";
}

Config default_config() {
    Config config;
    config.scan = default_scan();
    config.editor = default_editor();
    return config;
}

std::filesystem::path config_path() {
    return home() / ".pilloscope" / "config.json";
}

std::string config_to_pretty_json(const Config& config) {
    Json j = Json::object();
    j["projects"] = config.projects;
    j["scan"] = config.scan;
    j["recent_hours"] = config.recent_hours;
    j["stall_minutes"] = config.stall_minutes;
    j["editor"] = config.editor;
    j["sessions"] = config.sessions;
    j["idle_hours"] = config.idle_hours;
    return dump_pretty(j);
}

Config load_config() {
    std::lock_guard guard(config_write_lock());
    const std::filesystem::path path = config_path();
    auto bytes = read_state_file(path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) {
            const Config defaults = default_config();
            std::error_code ignored;
            std::filesystem::create_directories(path.parent_path(), ignored);
            (void)write_config(defaults);
            return defaults;
        }
        return default_config();
    }
    const auto config = parse_config(*bytes);
    if (!config) {
        return default_config();
    }
    // A plain substring test on purpose: a file written by an older version lacks keys that
    // this one added, and is brought up to date once.
    for (const char* key :
         {"\"scan\"", "\"recent_hours\"", "\"editor\"", "\"sessions\"", "\"idle_hours\""}) {
        if (bytes->find(key) == std::string::npos) {
            (void)write_config(*config);
            break;
        }
    }
    return *config;
}

std::expected<void, std::string> save_config(const Config& config) {
    return change_config([&config](Config& stored) { stored = config; });
}

std::expected<void, std::string> change_config(const std::function<void(Config&)>& change) {
    std::lock_guard guard(config_write_lock());
    // load_config gives the defaults for such a file; writing them would lose what the user
    // had, most likely through a typo that only needs mending.
    auto config = stored_config(config_path());
    if (!config) {
        return std::unexpected(config_path().string() + " " + config.error() +
                               ", so it was left alone: mend it first, then save again");
    }
    change(*config);
    return write_config(*config);
}

} // namespace pilloscope
