#pragma once
// Semantic versions (semver.org 2.0.0): parsing, precedence and printing. The running
// version and the versions of release manifests are compared with these.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pilloscope {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // dot-separated identifiers after "-", empty when none
    std::string build;       // dot-separated identifiers after "+", empty when none

    // Exact equality, build part included.
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Precedence: numbers first, then a version with a pre-release ranks below the same version
// without one, pre-release identifiers compared one by one (numeric ones as numbers and
// below alphanumeric ones, a shorter list below a longer one with the same start). The
// build part is ignored, so two versions that differ only in it are equivalent.
[[nodiscard]] std::weak_ordering operator<=>(const SemVer& a, const SemVer& b);

// "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+abc".
[[nodiscard]] std::string to_string(const SemVer& version);

namespace semver_detail {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A decimal number without a leading zero that fits in 64 bits.
constexpr std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated, non-empty identifiers; numeric pre-release identifiers have no leading zero.
constexpr bool valid_identifiers(std::string_view text, bool pre_release) {
    if (text.empty()) {
        return false;
    }
    while (true) {
        const auto dot = text.find('.');
        const auto id = text.substr(0, dot);
        if (id.empty()) {
            return false;
        }
        bool numeric = true;
        for (char c : id) {
            if (!is_identifier_char(c)) {
                return false;
            }
            numeric = numeric && is_digit(c);
        }
        if (pre_release && numeric && id.size() > 1 && id.front() == '0') {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(dot + 1);
    }
}

} // namespace semver_detail

// Strict parse of "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; nothing for any other text (a leading
// "v", white space, leading zeros, empty identifiers, numbers beyond 64 bits).
[[nodiscard]] constexpr std::optional<SemVer> parse_semver(std::string_view text) {
    using namespace semver_detail;
    std::string_view build;
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        if (!valid_identifiers(build, false)) {
            return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    std::string_view pre;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        if (!valid_identifiers(pre, true)) {
            return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    std::uint64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto number = parse_number(text.substr(0, dot));
        if (!number) {
            return std::nullopt;
        }
        parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return SemVer{parts[0], parts[1], parts[2], std::string(pre), std::string(build)};
}

} // namespace pilloscope
