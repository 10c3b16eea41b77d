/*
 * Reads or makes the install id. install_id finds the file under HOME, and install_id_at keeps a
 * well-formed stored id. Otherwise it fills 16 bytes from getrandom, spells them as 32 lower-case
 * hex digits and writes them with replace_file after making the parent folders.
 */
#include "updates/install_id.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <pilloscope/base/ascii.hpp>
#include <pilloscope/base/files.hpp>
#include <pilloscope/base/unicode.hpp>

namespace pilloscope {
namespace {

// Two hex digits per byte, so 16 bytes give the 32 that is_install_id requires.
constexpr std::size_t id_bytes = 16;

// From the kernel's random source, which needs no descriptor and no /dev/urandom; a short or
// interrupted call is continued. None when the kernel refuses.
std::optional<std::array<std::uint8_t, id_bytes>> random_bytes() {
    std::array<std::uint8_t, id_bytes> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero also ends the loop, so it cannot spin without progress.
        if (n <= 0) {
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

bool is_install_id(std::string_view text) {
    return text.size() == 32 && std::ranges::all_of(text, is_ascii_hex_digit);
}

std::optional<std::filesystem::path> install_id_path() {
    const char* home = std::getenv("HOME");
    if (!home || !is_valid_utf8(home)) {
        return std::nullopt;
    }
    return std::filesystem::path(home) / ".pilloscope" / "install-id";
}

std::optional<std::string> install_id_at(const std::filesystem::path& path) {
    if (auto stored = read_utf8_file(path)) {
        // Trimming first lets a file that ends in a newline still count; upper-case digits are
        // kept as read.
        if (const auto id = trim(*stored); is_install_id(id)) {
            return std::string(id);
        }
    }
    const auto bytes = random_bytes();
    if (!bytes) {
        return std::nullopt;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    std::string id;
    for (const auto byte : *bytes) {
        // The byte 0x3c becomes "3" then "c", high nibble first.
        id += hex[byte >> 4];
        id += hex[byte & 0xF];
    }
    std::error_code error;
    // A bare file name has no parent, so no folder is made.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return std::nullopt;
        }
    }
    if (!replace_file(path, id, KeepMode::no)) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> install_id() {
    const auto path = install_id_path();
    if (!path) {
        return std::nullopt;
    }
    return install_id_at(*path);
}

} // namespace pilloscope
