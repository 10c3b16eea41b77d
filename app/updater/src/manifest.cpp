#include "pilloscope/updater/manifest.hpp"

#include <fmt/format.h>
#include <pilloscope/base/json_reader.hpp>

#include "pilloscope/updater/https_client.hpp"

namespace pilloscope::updating {
namespace {

using Json = nlohmann::ordered_json;

// A text in JSON quotes, for error messages.
std::string json_quoted(std::string_view text) {
    return dump_compact(Json(std::string(text)));
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& object,
                                                                     const char* key) {
    // A missing key and a JSON null both read as absent; only a present non-string is an error.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
    }
    return found->get<std::string>();
}

std::expected<SemVer, std::string> manifest_version(const Json& object) {
    auto text = optional_text(object, "version");
    // `name` is consulted only when `version` is absent or null; a `version` of the wrong type
    // fails without looking at `name`.
    if (text && !*text) {
        text = optional_text(object, "name");
    }
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!*text) {
        return std::unexpected("missing field `version`");
    }
    std::string_view value = **text;
    // Every leading v is dropped, so "vv1.2.0" parses as 1.2.0, while the error still quotes the
    // text as written.
    while (!value.empty() && value.front() == 'v') {
        value.remove_prefix(1);
    }
    auto version = parse_semver(value);
    if (!version) {
        return std::unexpected(fmt::format("invalid value for `version`: {} is not a semantic "
                                           "version",
                                           json_quoted(**text)));
    }
    return *version;
}

std::expected<ArchiveRef, std::string> platform_entry(const std::string& key, const Json& entry) {
    if (!entry.is_object()) {
        return std::unexpected(
            fmt::format("invalid type for platform `{}`: expected an object", key));
    }
    // Both fields are read before either is judged, so a wrong type in either is reported before a
    // missing one.
    auto url = optional_text(entry, "url");
    auto signature = optional_text(entry, "signature");
    if (!url) {
        return std::unexpected(url.error());
    }
    if (!signature) {
        return std::unexpected(signature.error());
    }
    if (!*url) {
        return std::unexpected(fmt::format("missing field `url` for platform `{}`", key));
    }
    if (!*signature) {
        return std::unexpected(fmt::format("missing field `signature` for platform `{}`", key));
    }
    return ArchiveRef{**url, **signature};
}

bool digits(std::string_view text, std::size_t at, std::size_t count) {
    // The range check comes first, so callers may probe past the end of a short text without
    // reading out of bounds.
    if (at + count > text.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int number(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2024 and 2000 have a 29th of February, 1900 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The archive is fetched over https:// only; refusing another address here makes it a failed
// check rather than an offer that cannot install.
std::expected<ArchiveRef, std::string> https_archive(const ArchiveRef& archive) {
    if (!is_https_url(archive.url)) {
        return std::unexpected(
            fmt::format("the update's archive address {} is not an https:// address", archive.url));
    }
    return archive;
}

} // namespace

std::expected<void, std::string> check_rfc3339(std::string_view text) {
    const auto bad = [&](std::string_view why) {
        return std::unexpected(fmt::format("{} in {}", why, json_quoted(text)));
    };
    // YYYY-MM-DDTHH:MM:SS
    if (!digits(text, 0, 4) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2) ||
        text[7] != '-' || !digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') ||
        !digits(text, 11, 2) || text[13] != ':' || !digits(text, 14, 2) || text[16] != ':' ||
        !digits(text, 17, 2)) {
        return bad("not an RFC 3339 date and time");
    }
    // With the layout confirmed, fields are read by position: 2024-02-30T10:00:00Z gives year
    // 2024, month 2, day 30, which fails the date check below.
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
        return bad("no such date");
    }
    // Second 60 is a leap second.
    if (number(text, 11, 2) > 23 || number(text, 14, 2) > 59 || number(text, 17, 2) > 60) {
        return bad("no such time of day");
    }
    // An optional fraction follows the seconds with any number of digits but at least one: .5 and
    // .123456 pass, a lone . fails.
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == start) {
            return bad("a fraction of a second without digits");
        }
    }
    // Whatever remains must be exactly Z or a ±HH:MM offset with hours up to 23 and minutes up to
    // 59, so any text after a valid zone is refused.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        return {};
    }
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
        zone[3] == ':' && digits(zone, 4, 2) && number(zone, 1, 2) <= 23 &&
        number(zone, 4, 2) <= 59) {
        return {};
    }
    return bad("no valid time zone offset");
}

std::expected<Manifest, std::string> parse_manifest(std::string_view json_text) {
    Json json;
    try {
        // The parser throws on malformed text, and its message becomes the error.
        json = Json::parse(json_text);
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (!json.is_object()) {
        return std::unexpected("invalid type: the release manifest must be a JSON object");
    }
    Manifest manifest;
    auto version = manifest_version(json);
    if (!version) {
        return std::unexpected(version.error());
    }
    manifest.version = std::move(*version);
    auto notes = optional_text(json, "notes");
    if (!notes) {
        return std::unexpected(notes.error());
    }
    manifest.notes = std::move(*notes);
    auto pub_date = optional_text(json, "pub_date");
    if (!pub_date) {
        return std::unexpected(pub_date.error());
    }
    if (*pub_date) {
        if (auto valid = check_rfc3339(**pub_date); !valid) {
            return std::unexpected(fmt::format("invalid value for `pub_date`: {}", valid.error()));
        }
    }
    manifest.pub_date = std::move(*pub_date);

    // A present, non-null `platforms` decides the shape: its entries are used and the top-level
    // url and signature are never read.
    if (const auto platforms = json.find("platforms");
        platforms != json.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return std::unexpected("invalid type for `platforms`: expected an object");
        }
        // has_platforms stays true even for an empty object, so select_archive then finds no key
        // instead of falling back to a flat archive.
        manifest.has_platforms = true;
        for (const auto& [key, entry] : platforms->items()) {
            auto archive = platform_entry(key, entry);
            if (!archive) {
                return std::unexpected(archive.error());
            }
            // Entries keep the manifest's order, since ordered_json iterates keys as written.
            manifest.platforms.push_back({key, std::move(*archive)});
        }
    } else {
        auto url = optional_text(json, "url");
        if (!url) {
            return std::unexpected(url.error());
        }
        if (!*url) {
            return std::unexpected("the `url` field was not set on the updater response");
        }
        auto signature = optional_text(json, "signature");
        if (!signature) {
            return std::unexpected(signature.error());
        }
        if (!*signature) {
            return std::unexpected("the `signature` field was not set on the updater response");
        }
        manifest.flat = ArchiveRef{**url, **signature};
    }
    manifest.raw = std::move(json);
    return manifest;
}

bool is_newer(const SemVer& candidate, const SemVer& current) {
    // Precedence as SemVer's ordering compares it decides first; build metadata only breaks a tie.
    if (const auto order = candidate <=> current; order != 0) {
        return order > 0;
    }
    if (candidate.build == current.build) {
        return false;
    }
    // With equal precedence a version with build metadata counts as newer than one without:
    // candidate 1.0.0+5 over current 1.0.0 is newer, the reverse is not.
    if (candidate.build.empty() || current.build.empty()) {
        return current.build.empty();
    }
    // Build identifiers follow the same rules of comparison as pre-release ones.
    return SemVer{0, 0, 0, candidate.build, {}} > SemVer{0, 0, 0, current.build, {}};
}

std::vector<std::string> platform_keys() {
#if defined(__x86_64__)
    constexpr std::string_view processor = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view processor = "aarch64";
#else
#error "unknown processor: name its platform key"
#endif
    // Two keys per processor, the tar one first so select_archive prefers it: on x86_64,
    // linux-x86_64-tar then linux-x86_64.
    return {fmt::format("linux-{}-tar", processor), fmt::format("linux-{}", processor)};
}

std::expected<ArchiveRef, std::string> select_archive(const Manifest& manifest,
                                                      const std::vector<std::string>& keys) {
    // A flat manifest has one archive for every platform, so the keys are not consulted.
    if (!manifest.has_platforms) {
        return https_archive(*manifest.flat);
    }
    // The caller's key order wins over the manifest's: the first key with any matching entry is
    // taken, and a key listed twice in the manifest uses its first entry.
    for (const auto& key : keys) {
        for (const auto& entry : manifest.platforms) {
            if (entry.key == key) {
                return https_archive(entry.archive);
            }
        }
    }
    std::string listed;
    for (const auto& key : keys) {
        listed += fmt::format("{}\"{}\"", listed.empty() ? "" : ", ", key);
    }
    return std::unexpected(fmt::format(
        "None of the fallback platforms `[{}]` were found in the response `platforms` object",
        listed));
}

} // namespace pilloscope::updating
