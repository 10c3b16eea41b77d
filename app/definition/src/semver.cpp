/*
 * Gives precedence and printing for SemVer values produced by parse_semver. operator<=> compares
 * major, minor and patch as numbers and hands ties to compare_pre_release. That function walks
 * both dot-separated lists in step through compare_identifier. The build part never takes part.
 */
#include "pilloscope/definition/semver.hpp"

#include <algorithm>

namespace pilloscope {
namespace {

bool is_numeric(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), semver_detail::is_digit);
}

// Numeric identifiers have no leading zeros (parse_semver makes sure), so the longer one is
// the larger and equal lengths compare as text.
std::weak_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric != b_numeric) {
        // Numeric identifiers rank below alphanumeric ones, so "1" is below "alpha".
        return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (a_numeric && a.size() != b.size()) {
        // "10" against "9": the longer text is the larger number, decided without converting, so
        // digit runs of any length cannot overflow.
        return a.size() <=> b.size();
    }
    return a.compare(b) <=> 0;
}

std::weak_ordering compare_pre_release(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        // A release ranks above any of its pre-releases.
        return b.size() <=> a.size();
    }
    while (true) {
        const auto a_dot = a.find('.');
        const auto b_dot = b.find('.');
        if (const auto order = compare_identifier(a.substr(0, a_dot), b.substr(0, b_dot));
            order != 0) {
            return order;
        }
        const bool a_more = a_dot != std::string_view::npos;
        const bool b_more = b_dot != std::string_view::npos;
        if (!a_more || !b_more) {
            // "rc" against "rc.1": false <=> true is less, so the shorter list ranks lower.
            return a_more <=> b_more;
        }
        a.remove_prefix(a_dot + 1);
        b.remove_prefix(b_dot + 1);
    }
}

} // namespace

std::weak_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) {
        return a.major <=> b.major;
    }
    if (a.minor != b.minor) {
        return a.minor <=> b.minor;
    }
    if (a.patch != b.patch) {
        return a.patch <=> b.patch;
    }
    return compare_pre_release(a.pre_release, b.pre_release);
}

// Printing a parsed version gives back its text, since parse_semver accepts only one spelling of
// each number.
std::string to_string(const SemVer& version) {
    std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) {
        text += '-' + version.pre_release;
    }
    if (!version.build.empty()) {
        text += '+' + version.build;
    }
    return text;
}

} // namespace pilloscope
