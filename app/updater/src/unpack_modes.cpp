/*
 * Works out the permission bits for files and folders unpacked from an update. current_umask reads
 * the process umask from /proc/self/status, and unpacked_mode masks an archive's bits with it; the
 * result always lacks group and world write and always gives the owner read and write, plus search
 * on folders.
 */
#include "unpack_modes.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace pilloscope::updating {
namespace {

constexpr mode_t default_umask = 022;
constexpr mode_t never_writable = 022; // group and world write

// Finds the Umask line and parses the text after it as octal, after skipping spaces and tabs; a
// missing line, text that does not parse, or a value above 0777 gives 022. For example, a tab and
// then 0002 yields 02.
mode_t umask_of_status(std::string_view status) {
    constexpr std::string_view key = "\nUmask:";
    const auto at = status.find(key);
    if (at == std::string_view::npos) {
        return default_umask;
    }
    std::string_view value = status.substr(at + key.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed, 8);
    if (error != std::errc{} || end == value.data() || parsed > 0777) {
        return default_umask;
    }
    return static_cast<mode_t>(parsed);
}

} // namespace

mode_t current_umask() {
    std::ifstream in("/proc/self/status");
    // The leading line end lets the key match on the first line as on any other.
    const std::string status =
        "\n" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return umask_of_status(status);
}

mode_t unpacked_mode(mode_t archive_mode, bool folder, mode_t umask) {
    const mode_t owner = folder ? 0700 : 0600;
    // For example, a folder at 0777 under umask 002 gets 0755, and a file at 04755 under umask 077
    // gets 0700.
    return (archive_mode & 0777 & ~(umask | never_writable)) | owner;
}

} // namespace pilloscope::updating
