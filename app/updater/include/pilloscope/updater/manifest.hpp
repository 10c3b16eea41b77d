#pragma once
// The release manifest that the update endpoint serves: its reading, the order of versions
// and the choice of this build's archive.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pilloscope/definition/semver.hpp"

namespace pilloscope::updating {

// Where one platform's archive lies and its minisign signature file, base64-encoded.
struct ArchiveRef {
    std::string url;
    std::string signature;
};

struct PlatformEntry {
    std::string key;
    ArchiveRef archive;
};

struct Manifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // In the manifest's order; empty with `has_platforms` false for the flat form.
    std::vector<PlatformEntry> platforms;
    bool has_platforms = false;
    std::optional<ArchiveRef> flat;
    nlohmann::ordered_json raw;
};

// Reads a manifest from its JSON text. Errors: the JSON reader's text for text that is not
// JSON; for JSON that is no manifest a short text naming the field, or one of
// "the `url` field was not set on the updater response",
// "the `signature` field was not set on the updater response",
// "invalid value for `pub_date`: <reason>".
[[nodiscard]] std::expected<Manifest, std::string> parse_manifest(std::string_view json_text);

// True when `candidate` ranks strictly above `current`: precedence first, then the build
// metadata as a last tie-break (none below any, identifiers compared as pre-release ones).
[[nodiscard]] bool is_newer(const SemVer& candidate, const SemVer& current);

// This build's platform keys, most specific first ("linux-x86_64-tar", "linux-x86_64").
[[nodiscard]] std::vector<std::string> platform_keys();

// The archive of the first key present in `platforms`, or the flat form's. Errors:
// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object",
// and one naming an archive address that is not https://.
[[nodiscard]] std::expected<ArchiveRef, std::string>
select_archive(const Manifest& manifest, const std::vector<std::string>& keys);

// Whether `text` is an RFC 3339 date and time ("2026-01-02T03:04:05Z", fractions and
// offsets allowed); the reason when not.
[[nodiscard]] std::expected<void, std::string> check_rfc3339(std::string_view text);

} // namespace pilloscope::updating
