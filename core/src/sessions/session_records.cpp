/*
 * Turns the JSON files of the sessions folder into SessionFile values. read_session_records goes
 * through the folder listing, keeps names with a lowercase ".json" extension, reads each as UTF-8
 * text, parses it with parse_session_file and drops records with a pid below 1 or an entry point
 * starting "sdk". A file that fails at any step is skipped alone, while an error from the listing
 * itself ends the loop and returns the records gathered so far.
 */
#include "pilloscope/sessions/session_records.hpp"

#include "pilloscope/base/files.hpp"
#include "pilloscope/base/json_reader.hpp"

namespace pilloscope {
namespace {

// "x.json", not "x.JSON", "x.json.bak" or the bare ".json".
bool has_json_extension(const std::string& name) {
    const auto dot = name.rfind('.');
    // The comparison runs to the end of the name, so it succeeds only when everything after the
    // last dot is exactly "json", in that case.
    return dot != std::string::npos && dot > 0 &&
           name.compare(dot + 1, std::string::npos, "json") == 0;
}

} // namespace

// Any JSON or field failure rejects the whole record; only statusUpdatedAt and startedAt may be
// null.
std::optional<SessionFile> parse_session_file(std::string_view text) {
    const auto value = parse_json(text);
    if (!value) {
        return std::nullopt;
    }
    const auto fields =
        record_fields(*value, {"pid", "sessionId", "cwd", "kind", "entrypoint", "name", "status",
                               "statusUpdatedAt", "startedAt", "procStart"});
    if (!fields) {
        return std::nullopt;
    }
    const auto& f = *fields;
    SessionFile s;
    // The indexes follow the order of the key list above, so the two must change together.
    if (!read_field(f[0], s.pid) || !read_field(f[1], s.session_id) || !read_field(f[2], s.cwd) ||
        !read_field(f[3], s.kind) || !read_field(f[4], s.entrypoint) || !read_field(f[5], s.name) ||
        !read_field(f[6], s.status) || !read_nullable_field(f[7], s.status_updated_at) ||
        !read_nullable_field(f[8], s.started_at) || !read_field(f[9], s.proc_start)) {
        return std::nullopt;
    }
    return s;
}

std::vector<SessionFile> read_session_records(const std::filesystem::path& folder) {
    std::vector<SessionFile> records;
    std::error_code error;
    // The error-code form does not throw: a missing or unreadable folder gives an empty result.
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto& path = it->path();
        if (!has_json_extension(path.filename().string())) {
            continue;
        }
        // A folder or FIFO named *.json simply fails to read; it never blocks.
        const auto text = read_utf8_file(path);
        if (!text) {
            continue;
        }
        auto record = parse_session_file(*text);
        // A record that parses but has a pid below 1 or an "sdk" entry point is dropped like an
        // unreadable one.
        if (!record || record->pid < 1 || record->entrypoint.starts_with("sdk")) {
            continue;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace pilloscope
