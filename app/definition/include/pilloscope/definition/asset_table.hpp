#pragma once
// The embedded web pages: each file of the front-end folder stored as one Brotli stream,
// keyed by its absolute path ("/index.html", "/assets/flubber.min.js").

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope {

// One stored file. The table does not own these bytes: the embedded table points into
// constant data of the program, and whoever builds another table keeps its bytes alive.
struct StoredAsset {
    std::string_view path;
    std::string_view stream; // one complete Brotli stream
};

// Content-security hashes of the embedded scripts, each "'sha256-<base64>'": a global list
// and a per-page map from page path to its own list.
struct ContentHashes {
    std::vector<std::string> global;
    std::map<std::string, std::vector<std::string>> pages;
};

class AssetTable {
public:
    AssetTable() = default;
    // Entries are looked up by exact path; of two entries with the same path the first wins.
    explicit AssetTable(std::vector<StoredAsset> entries, ContentHashes hashes = {});

    // The decompressed bytes of the file whose path equals `path` exactly, decompressed
    // afresh on every call. Nothing when no entry has that path, and also when the stored
    // stream is corrupt, truncated or followed by stray bytes.
    [[nodiscard]] std::optional<std::string> get(std::string_view path) const;

    // The stored paths in ascending byte order.
    [[nodiscard]] std::vector<std::string_view> paths() const;

    [[nodiscard]] const ContentHashes& content_hashes() const { return hashes_; }

private:
    std::vector<StoredAsset> entries_; // sorted by path
    ContentHashes hashes_;
};

// The table compiled into the program from the front-end folder at build time.
[[nodiscard]] AssetTable embedded_assets();

} // namespace pilloscope
