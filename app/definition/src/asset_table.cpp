/*
 * Keeps compressed page files ordered by path and hands out their decompressed bytes on request.
 * The constructor sorts and drops repeated paths once, so get can binary-search and paths comes
 * out already ordered; get decompresses again on every call.
 */
#include "pilloscope/definition/asset_table.hpp"

#include <algorithm>

#include "brotli_decode.hpp"

namespace pilloscope {

AssetTable::AssetTable(std::vector<StoredAsset> entries, ContentHashes hashes)
    : entries_(std::move(entries)), hashes_(std::move(hashes)) {
    const auto by_path = [](const StoredAsset& a, const StoredAsset& b) { return a.path < b.path; };
    // A stable sort keeps entries with equal paths in the order given, so the unique pass below
    // keeps the first of them.
    std::stable_sort(entries_.begin(), entries_.end(), by_path);
    const auto same_path = [](const StoredAsset& a, const StoredAsset& b) {
        return a.path == b.path;
    };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same_path), entries_.end());
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), path,
        [](const StoredAsset& entry, std::string_view key) { return entry.path < key; });
    // lower_bound returns the first entry whose path is not below the key; a different path there
    // means the key is absent.
    if (it == entries_.end() || it->path != path) {
        return std::nullopt;
    }
    return brotli_decompress(it->stream);
}

std::vector<std::string_view> AssetTable::paths() const {
    std::vector<std::string_view> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) {
        out.push_back(entry.path);
    }
    return out;
}

} // namespace pilloscope
