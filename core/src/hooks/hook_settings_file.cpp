// Reading and replacing ~/.claude/settings.json. The file is the user's and may hold secrets:
// it changes only by one rename, never becomes more readable than it was, and is backed up once.

#include "pilloscope/hooks/hook_settings_file.hpp"

#include "pilloscope/hooks/hook_settings.hpp"
#include "pilloscope/hooks/hook_settings_json.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/unicode.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pilloscope {
namespace {

namespace fs = std::filesystem;

struct SettingsFile {
    std::optional<std::string> bytes; // none when there is no file
    Json value;
};

fs::path settings_path() {
    return home() / ".claude" / "settings.json";
}

std::string describe(std::string_view what, const fs::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

std::expected<SettingsFile, std::string> load_settings(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) {
            return SettingsFile{std::nullopt, Json::object()};
        }
        int error = bytes.error().value();
        std::error_code ignored;
        if (bytes.error() == std::errc::invalid_argument && fs::is_directory(path, ignored)) {
            error = EISDIR;
        }
        return std::unexpected(describe("cannot read", path, error));
    }
    if (!is_valid_utf8(*bytes)) {
        return std::unexpected(describe("cannot read", path, EILSEQ));
    }
    if (trim(*bytes).empty()) {
        return SettingsFile{std::move(*bytes), Json::object()};
    }
    auto value = parse_settings(*bytes);
    if (!value) {
        return std::unexpected(fmt::format(
            "~/.claude/settings.json isn't valid JSON ({}), so it was left alone", value.error()));
    }
    return SettingsFile{std::move(*bytes), std::move(*value)};
}

// Hooks can only be added to an object at both levels; anything else is the user's own shape,
// which the program must not guess at.
std::expected<void, std::string> check_hooks_fit(const Json& settings) {
    if (!settings.is_object()) {
        return std::unexpected(
            "~/.claude/settings.json doesn't hold a JSON object, so it was left alone");
    }
    const auto hooks = settings.find("hooks");
    if (hooks != settings.end() && !hooks->is_object()) {
        return std::unexpected(
            "\"hooks\" in ~/.claude/settings.json isn't a JSON object, so it was left alone");
    }
    return {};
}

// None when there is no file at the path.
std::optional<unsigned> permission_bits(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(st.st_mode & 0777);
}

// Anything already at the backup's name, even a dangling link, counts as the backup: it is
// never replaced and never written through.
std::expected<void, std::string> back_up_once(const fs::path& folder, const std::string& bytes,
                                              unsigned mode) {
    const fs::path backup = folder / "settings.json.pilloscope-backup";
    struct stat st {};
    if (::lstat(backup.c_str(), &st) == 0) {
        return {};
    }
    return write_new_file(backup, bytes, mode);
}

// A regular file at the temporary name is left over from an interrupted write and is removed;
// a folder, a link or anything else there was not made by us and stops the write.
std::expected<void, std::string> clear_stale_temporary(const fs::path& temporary) {
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) != 0) {
        return errno == ENOENT ? std::expected<void, std::string>{}
                               : std::unexpected(describe("cannot create", temporary, errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(
            describe("cannot create", temporary, S_ISDIR(st.st_mode) ? EISDIR : EEXIST));
    }
    if (::unlink(temporary.c_str()) != 0) {
        return std::unexpected(describe("cannot remove", temporary, errno));
    }
    return {};
}

std::expected<void, std::string> write_settings(const fs::path& path, const Json& value,
                                                std::optional<unsigned> mode) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        return std::unexpected(fmt::format("cannot create folder {}: {}",
                                           path.parent_path().string(), error.message()));
    }
    fs::path temporary = path;
    temporary.replace_extension("json.pilloscope-tmp");
    if (auto cleared = clear_stale_temporary(temporary); !cleared) {
        return cleared;
    }
    if (auto written = write_new_file(temporary, print_settings(value) + "\n", mode); !written) {
        return written;
    }
    // On failure the temporary file stays; the next write clears it.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return std::unexpected(describe("cannot replace", path, errno));
    }
    return {};
}

} // namespace

std::expected<Json, std::string> read_settings() {
    auto file = load_settings(settings_path());
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    return std::move(file->value);
}

bool hooks_installed() {
    const auto settings = read_settings();
    return settings && has_hooks(*settings);
}

std::expected<void, std::string> set_hooks(bool on) {
    // Read, change and replace as one step, so that two callers never interleave and both
    // write through the same temporary file.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);

    const fs::path path = settings_path();
    auto file = load_settings(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // Also when turning off: a file of another shape holds none of our hooks, and rewriting
    // it in our pretty form would only churn the user's file.
    if (auto fits = check_hooks_fit(file->value); !fits) {
        return fits;
    }
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        resolved = path;
    }
    const auto mode = permission_bits(resolved);
    if (mode && file->bytes) {
        if (auto backed_up = back_up_once(resolved.parent_path(), *file->bytes, *mode);
            !backed_up) {
            return backed_up;
        }
    }
    if (on) {
        add_hooks(file->value);
    } else {
        remove_hooks(file->value);
    }
    return write_settings(resolved, file->value, mode);
}

} // namespace pilloscope
